// Signatures made by the real minisign tool with the test key: what verifies and what each
// kind of tampering gives.
#include "updates/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace qv::minisign {
namespace {

namespace fs = std::filesystem;

// Set by the build; the folder holds the test key pair, updater-test.pub and updater-test.key.
const fs::path keys_dir = QV_TEST_KEYS_DIR;

// Reads in binary so that the bytes stay as they are. A file that cannot be opened gives an empty
// string and no error.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, std::string_view text) {
  // The temporary stream is closed at the end of this statement, so the minisign program can read
  // the whole file right after it. Earlier content is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

std::string encode_base64(std::string_view bytes) {
  // The length from the macro includes the terminating zero: 3 bytes need 4 characters and so give
  // 5.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

// Line ends are dropped, and a final newline does not add an empty line, so joined() gives back a
// text that ended in one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Flips one bit of the decoded Base64 line `index` at byte `offset`.
std::string with_changed_byte(const std::string& signature_file, size_t index, size_t offset) {
  auto lines = lines_of(signature_file);
  // The optional is dereferenced unchecked, so the line has to be valid Base64: index 1, the
  // signature of the file, or index 3, the global signature. The offset must lie within the
  // decoded bytes.
  std::string bytes = *decode_base64(lines[index]);
  bytes[offset] ^= 1;
  lines[index] = encode_base64(bytes);
  return joined(lines);
}

// Gives each test a folder with a small package and the parsed public test key. Signing runs the
// minisign program, which therefore has to be installed and on the path.
class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart. The folder is removed first
    // in case an earlier run with the same id left one behind.
    dir_ = fs::temp_directory_path() / ("qv-minisign-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    package_ = dir_ / "package";
    write_text(package_, "#!/bin/sh\necho new build\n");
    // std::get throws if parsing gave an error text instead, so a broken test key fails the setup.
    key_ = std::get<PublicKey>(parse_public_key_file(read_text(keys_dir / "updater-test.pub")));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The signature file text that minisign writes for the package.
  std::string sign(const fs::path& secret_key, bool legacy = false) {
    const fs::path signature = dir_ / "package.minisig";
    // The paths stand in single quotes and so must not contain one. Standard input comes from
    // /dev/null, so the tool cannot sit waiting for a password; -t sets the trusted comment, and
    // -l asks for the legacy kind of signature.
    const std::string command = "minisign -S -q -s '" + secret_key.string() + "' -m '" +
                                package_.string() + "' -x '" + signature.string() +
                                "' -t 'quorvane 7.0.4 linux-x86_64'" + (legacy ? " -l" : "") +
                                " < /dev/null > /dev/null";
    // ASSERT cannot be used in a function that returns a value, so after a failure the test goes
    // on with whatever the file holds.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_text(signature);
  }
  std::string sign_with_test_key(bool legacy = false) {
    return sign(keys_dir / "updater-test.key", legacy);
  }

  // Returns nullopt when the signature is good. The "parse: " prefix tells a refusal while reading
  // the signature file from one while checking the package, so a test also pins which step
  // refused.
  std::optional<std::string> verify(const std::string& signature_file) {
    auto signature = parse_signature_file(signature_file);
    if (auto* error = std::get_if<std::string>(&signature)) return "parse: " + *error;
    return verify_file(key_, std::get<Signature>(signature), package_);
  }

  fs::path dir_, package_;
  PublicKey key_;
};

TEST_F(Minisign, ASignatureOfTheTestKeyVerifies) {
  EXPECT_EQ(verify(sign_with_test_key()), std::nullopt);
}

TEST_F(Minisign, AChangedPackageIsRefused) {
  const std::string signature = sign_with_test_key();
  // Two letters change places, so the size stays the same and only the content differs.
  write_text(package_, "#!/bin/sh\necho new bulid\n");
  EXPECT_EQ(verify(signature), "підпис оновлення не відповідає завантаженому файлу");
}

// A genuine signature relabelled as legacy is a valid signature of the package's hash, so a
// package of those 64 bytes would pass: legacy signatures are refused before anything else.
TEST_F(Minisign, LegacySignaturesAreRefusedAlsoWhenRelabelledOverTheHash) {
  const std::string legacy_refusal =
      "підпис оновлення зроблено застарілим способом (без геш-суми файлу), який програма не "
      "приймає";
  const std::string genuine = sign_with_test_key();
  std::array<std::uint8_t, 64> hash;
  const std::string content = read_text(package_);
  // The unkeyed 64-byte BLAKE2b hash of the package, which is what a signature that is not legacy
  // signs.
  crypto_generichash(hash.data(), hash.size(),
                     reinterpret_cast<const std::uint8_t*>(content.data()), content.size(), nullptr,
                     0);
  write_text(package_, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()));
  auto lines = lines_of(genuine);
  std::string bytes = *decode_base64(lines[1]);
  // Turns the algorithm mark "ED", signed over the hash, into "Ed", signed over the file itself.
  // The signature bytes stay genuine.
  bytes[1] = 'd';
  lines[1] = encode_base64(bytes);
  EXPECT_EQ(verify(joined(lines)), "parse: " + legacy_refusal) << "relabelled over the hash";
  EXPECT_EQ(verify(sign_with_test_key(/*legacy=*/true)), "parse: " + legacy_refusal)
      << "made by minisign -l";
}

// The expected errors also pin the order of the checks. The global signature covers the file's
// signature as well as the trusted comment, so a changed byte in the former would break both; the
// file mismatch is expected, hence it is found first.
TEST_F(Minisign, EachTamperedPartOfTheSignatureFileIsRefused) {
  const std::string good = sign_with_test_key();
  const std::string file_mismatch = "підпис оновлення не відповідає завантаженому файлу";
  const std::string comment_mismatch = "підпис довіреного коментаря оновлення недійсний";
  auto lines = lines_of(good);
  auto changed_comment = lines;
  changed_comment[2] = "trusted comment: quorvane 9.9.9 linux-x86_64";
  const struct {
    const char* what;
    std::string signature_file;
    std::string error;
  } cases[] = {
      {"a byte of the file's signature", with_changed_byte(good, 1, 40), file_mismatch},
      {"the key id", with_changed_byte(good, 1, 3),
       "оновлення підписане іншим ключем, ніж ключ програми"},
      {"the trusted comment", joined(changed_comment), comment_mismatch},
      {"a byte of the global signature", with_changed_byte(good, 3, 10), comment_mismatch},
  };
  for (const auto& c : cases) EXPECT_EQ(verify(c.signature_file), c.error) << c.what;
}

TEST_F(Minisign, AnotherKeysSignatureIsRefusedEvenUnderTheTestKeysId) {
  const fs::path other = dir_ / "other.key";
  // -W makes a key without a password, so that signing with it needs no input.
  const std::string generate = "minisign -G -W -f -p '" + (dir_ / "other.pub").string() + "' -s '" +
                               other.string() + "' < /dev/null > /dev/null";
  ASSERT_EQ(std::system(generate.c_str()), 0);
  const std::string foreign = sign(other);
  // Both the id and the signature are wrong here, and the id is reported, so it is compared first.
  EXPECT_EQ(verify(foreign), "оновлення підписане іншим ключем, ніж ключ програми");

  // The same signature claiming the test key's id: the key itself decides.
  auto lines = lines_of(foreign);
  std::string bytes = *decode_base64(lines[1]);
  // The id starts after the two algorithm bytes. With it replaced, the comparison of ids passes
  // and the signature check has to refuse.
  std::copy(key_.id.begin(), key_.id.end(), bytes.begin() + 2);
  lines[1] = encode_base64(bytes);
  EXPECT_EQ(verify(joined(lines)), "підпис оновлення не відповідає завантаженому файлу");
}

TEST_F(Minisign, MalformedSignatureFilesAreRefused) {
  const auto lines = lines_of(sign_with_test_key());
  auto signature_bytes = *decode_base64(lines[1]);
  auto unknown_algorithm = lines;
  // The length stays right, so only the algorithm can be the reason for the refusal.
  unknown_algorithm[1] = encode_base64("Xx" + signature_bytes.substr(2));
  auto short_signature = lines;
  // One byte short of the full 74.
  short_signature[1] = encode_base64(signature_bytes.substr(0, 73));
  auto not_base64 = lines;
  not_base64[3] = "not*base64";
  auto no_trusted_prefix = lines;
  no_trusted_prefix[2] = "comment: quorvane";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"three lines", joined({lines[0], lines[1], lines[2]})},
      {"five lines", joined({lines[0], lines[1], lines[2], lines[3], lines[3]})},
      {"no untrusted comment", joined({"x", lines[1], lines[2], lines[3]})},
      {"no trusted comment prefix", joined(no_trusted_prefix)},
      {"signature not Base64", joined(not_base64)},
      {"short signature", joined(short_signature)},
      {"unknown algorithm", joined(unknown_algorithm)},
  };
  // Only the fact of an error is checked here, not its wording.
  for (const auto& c : cases)
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_signature_file(c.text))) << c.what;
}

// The configured key wraps the whole public key file, comment line included, in one more layer of
// Base64, so the key line inside is encoded twice.
TEST(MinisignKey, TheConfiguredFormIsBase64OfTheKeyFile) {
  const std::string file = read_text(keys_dir / "updater-test.pub");
  const auto key = parse_configured_key(encode_base64(file));
  // The text after << is evaluated only when the assertion fails, so std::get does not throw for a
  // good key.
  ASSERT_TRUE(std::holds_alternative<PublicKey>(key)) << std::get<std::string>(key);
  EXPECT_EQ(std::get<PublicKey>(key).id, std::get<PublicKey>(parse_public_key_file(file)).id);
  // In turn: no Base64 at all, a file without its key line, and a key of 41 bytes where 42 are
  // needed, two of algorithm, eight of id and 32 of key.
  for (const std::string& bad :
       {std::string("!!"), encode_base64("untrusted comment: x\n"),
        encode_base64("untrusted comment: x\n" + encode_base64("Ed" + std::string(39, 'k')))}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_configured_key(bad))) << bad;
  }
}

}  // namespace
}  // namespace qv::minisign
