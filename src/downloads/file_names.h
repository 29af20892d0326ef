// How a download is named and where it lands: the name the page or server proposed, decoded and
// cleaned as every file the program writes (core/file_names.h), and a path in the folder that
// never replaces an existing file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_names.h"

namespace qv {

// The proposed name when there is one, else the last segment of the source URL's path (which
// may be empty), else "file" for URLs without a hierarchical path or that do not parse.
std::string raw_file_name(std::string_view proposed_name, std::string_view source_url);

// Percent-decodes the whole name ("+" stays), then reads the bytes as UTF-8 with U+FFFD for
// ill-formed sequences.
std::string percent_decode_name(std::string_view raw);

// A download's path: the first free one, each candidate claimed as it is chosen so that a
// download started at the same moment cannot pick it too and no file already there is ever
// replaced.
inline std::optional<std::filesystem::path> choose_download_path(
    const std::filesystem::path& folder, std::string_view cleaned_name, long process_id,
    const PathClaim& claim, std::size_t name_limit = file_name_limit) {
  return choose_free_path(folder, cleaned_name, process_id, claim, name_limit);
}

// Claims a path on the file system with an exclusive create: false when something is there
// already or the file cannot be created.
bool claim_new_file(const std::filesystem::path& path);

// Claims a download's path when the engine first writes the file under the path plus
// `partial_suffix`: that name must be free too, since the engine would replace what is there.
bool claim_download_path(const std::filesystem::path& path, std::string_view partial_suffix);

}  // namespace qv
