// Shared between the updater's files and their tests.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace qv::platform::updates::internal {

struct PackageFile {
  int fd = -1;  // open for writing
  std::filesystem::path path;
};

// A new, empty temporary file beside `program`, so that the finished package can be renamed
// over it: the same folder is the same file system.
std::variant<PackageFile, std::string> create_package_file(const std::filesystem::path& program);

}  // namespace qv::platform::updates::internal
