// How a download is named and where it lands: the name the page or server proposed, made
// safe for the file system, and a path in the folder that never replaces an existing file.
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

// The proposed name when there is one, else the last segment of the source URL's path (which
// may be empty), else "file" for URLs without a hierarchical path or that do not parse.
std::string raw_file_name(std::string_view proposed_name, std::string_view source_url);

// Percent-decodes the whole name ("+" stays), then reads the bytes as UTF-8 with U+FFFD for
// ill-formed sequences.
std::string percent_decode_name(std::string_view raw);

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

// Creates the file only when nothing exists at the path: true when this call created it.
using PathClaim = std::function<bool(const std::filesystem::path&)>;

// The first free path among the name, "stem (1).ext" ... "stem (999).ext" and, after those,
// "stem-<pid>.ext", each claimed as it is chosen so that a download started at the same moment
// cannot pick it too and no file already there is ever replaced. Nothing when even the last
// one cannot be claimed. Every candidate's name stays within `name_limit` bytes.
std::optional<std::filesystem::path> choose_download_path(const std::filesystem::path& folder,
                                                          std::string_view cleaned_name,
                                                          long process_id, const PathClaim& claim,
                                                          std::size_t name_limit = file_name_limit);

// Claims a path on the file system with an exclusive create: false when something is there
// already or the file cannot be created.
bool claim_new_file(const std::filesystem::path& path);

// Claims a download's path when the engine first writes the file under the path plus
// `partial_suffix`: that name must be free too, since the engine would replace what is there.
bool claim_download_path(const std::filesystem::path& path, std::string_view partial_suffix);

}  // namespace qv
