// minisign keys and signatures, checked with libsodium: Ed25519 over the BLAKE2b-512 hash of
// the file ("ED"), and a global signature that binds the trusted comment to the file's
// signature. The legacy "Ed" form (the file itself signed) is refused: relabelling a genuine
// "ED" signature as "Ed" makes it a valid signature of the 64 bytes of the hash.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qv::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId id;
  std::array<std::uint8_t, 32> key;
};

struct Signature {
  KeyId key_id;
  std::array<std::uint8_t, 64> file_signature;
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature;
};

// The text of a public-key file: an untrusted comment line, then the key line.
std::variant<PublicKey, std::string> parse_public_key_file(std::string_view text);
// The same file as the build configures it: Base64 of its text.
std::variant<PublicKey, std::string> parse_configured_key(std::string_view base64_file);
// The text of a signature file: untrusted comment, signature, trusted comment, global signature.
std::variant<Signature, std::string> parse_signature_file(std::string_view text);

// nullopt when `signature` proves that `key` signed the file; otherwise why not.
std::optional<std::string> verify_file(const PublicKey& key, const Signature& signature,
                                       const std::filesystem::path& file);

// Standard Base64 with padding; nullopt when the text is not that.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace qv::minisign
