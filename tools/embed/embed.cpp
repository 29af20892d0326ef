// Writes a C++ source that holds the given files as byte arrays, so the program
// never looks files up at run time.
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_file(const std::string& path) {
  // Binary mode prevents newline translation, which would change the embedded bytes on some
  // platforms.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string brotli_compress(const std::string& data) {
  // The buffer starts at the encoder's upper bound for this input size, since the result's length
  // is not known yet.
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  // Passed in as the buffer's capacity and set by the encoder to the number of bytes written, to
  // which the buffer is then cut.
  size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const uint8_t*>(data.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

void write_bytes(std::ostream& out, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Going through unsigned char keeps values within 0 to 255. Byte 0xE2 prints as 226; where
    // char is signed it would print as -30, which an unsigned char array initializer rejects as
    // narrowing.
    out << static_cast<int>(static_cast<unsigned char>(bytes[i])) << ',';
    if (i % 24 == 23) out << '\n';
  }
  // This extra element is not part of the content: the recorded size leaves it out.
  out << "0";  // keeps empty files a valid array
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: qv-embed OUT.cpp SYMBOL plain|brotli key=path...\n";
    return 2;
  }
  try {
    const std::string out_path = argv[1];
    const std::string symbol = argv[2];
    const bool brotli = std::string(argv[3]) == "brotli";
    std::ostringstream src;
    src << "#include \"core/embedded.h\"\n#include <array>\n\nnamespace {\n";
    std::vector<std::pair<std::string, size_t>> entries;
    for (int i = 4; i < argc; ++i) {
      const std::string pair = argv[i];
      // The first '=' splits the pair, so a path may contain further ones but a key may not.
      const auto eq = pair.find('=');
      if (eq == std::string::npos) throw std::runtime_error("expected key=path: " + pair);
      std::string data = read_file(pair.substr(eq + 1));
      if (brotli) data = brotli_compress(data);
      // The count of entries so far numbers the array. The entry is added after its array is
      // written, so data_0 belongs to entries[0], as the table loop below relies on.
      src << "const unsigned char data_" << entries.size() << "[] = {\n";
      write_bytes(src, data);
      src << "};\n";
      // This is the size after any compression, the length of the bytes actually embedded.
      entries.emplace_back(pair.substr(0, eq), data.size());
    }
    src << "const std::array<qv::EmbeddedFile, " << entries.size() << "> files{{\n";
    for (size_t i = 0; i < entries.size(); ++i) {
      // The length is given explicitly because the data may contain zero bytes and has one element
      // too many. An empty file in plain mode becomes an array holding just 0, viewed with length
      // 0.
      src << "  {\"" << entries[i].first
          << "\", std::string_view(reinterpret_cast<const char*>(data_" << i << "), "
          << entries[i].second << "), " << (brotli ? "true" : "false") << "},\n";
    }
    src << "}};\n}  // namespace\n\nnamespace qv {\nstd::span<const EmbeddedFile> " << symbol
        << "() { return files; }\n}  // namespace qv\n";
    // The output is opened only after all inputs were read and converted, so an unreadable file or
    // a malformed pair leaves an existing output untouched.
    std::ofstream(out_path, std::ios::binary) << src.str();
  } catch (const std::exception& e) {
    std::cerr << "qv-embed: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
