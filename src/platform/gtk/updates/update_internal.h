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

// Where the previous program waits while a restart into its replacement is under way.
std::filesystem::path previous_program_file(const std::filesystem::path& program);

// Puts the previous program back in place of `program`; false when there is none to put back.
bool restore_previous_program(const std::filesystem::path& program);

}  // namespace qv::platform::updates::internal
