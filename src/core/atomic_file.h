#pragma once

#include <filesystem>
#include <string_view>

namespace qv {

// Creates the file's folder when missing, writes `content` to a temporary file beside
// `path` and renames it over `path`, so a crash never leaves a half-written file. The file is
// readable and writable by the user alone (0600).
// Returns false on any failure.
bool write_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace qv
