// Names of the files the program writes for the user (downloads, saved pictures, prints): made
// safe for the file system and for the eye, and never the name of a file already there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Longest file name the usual Linux file systems accept, in bytes.
inline constexpr std::size_t file_name_limit = 255;

// Replaces characters that are unsafe in a file name (separators, wildcards, quotes, control
// characters and the bidirectional controls that could disguise an extension) with "_",
// trims white space, then dots, from both ends, and shortens the result to `name_limit` bytes
// on a character boundary, keeping the extension. Nothing left gives "file".
std::string clean_file_name(std::string_view decoded, std::size_t name_limit = file_name_limit);

struct NameParts {
  std::string stem;
  std::string extension;  // with its dot; empty when the name has none
};
// Splits at the last dot; a name whose only dot is its first character has no extension.
NameParts split_extension(std::string_view name);

// Takes a path for the caller when it is free: true when the caller may write there.
using PathClaim = std::function<bool(const std::filesystem::path&)>;

// The first path `claim` takes among the name, "stem (1).ext" ... "stem (999).ext" and, after
// those, "stem-<pid>.ext". Nothing when even the last one is not taken. Every candidate's name
// stays within `name_limit` bytes.
std::optional<std::filesystem::path> choose_free_path(const std::filesystem::path& folder,
                                                      std::string_view cleaned_name,
                                                      long process_id, const PathClaim& claim,
                                                      std::size_t name_limit = file_name_limit);

}  // namespace qv
