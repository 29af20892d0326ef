// Files compiled into the program by the qv-embed build tool.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace qv {

struct EmbeddedFile {
  std::string_view key;   // e.g. "/index.html"
  std::string_view data;  // compressed when `brotli` is set
  bool brotli;
};

// The file stored under `key`, as stored (still compressed when `brotli` is set).
inline std::optional<EmbeddedFile> find_embedded(std::span<const EmbeddedFile> files,
                                                 std::string_view key) {
  for (const EmbeddedFile& file : files)
    if (file.key == key) return file;
  return std::nullopt;
}

}  // namespace qv
