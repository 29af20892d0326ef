// Files compiled into the program by the qv-embed build tool.
#pragma once

#include <span>
#include <string_view>

namespace qv {

struct EmbeddedFile {
  std::string_view key;   // e.g. "/index.html"
  std::string_view data;  // compressed when `brotli` is set
  bool brotli;
};

}  // namespace qv
