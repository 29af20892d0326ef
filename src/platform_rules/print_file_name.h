// The name "Print to File" suggests for a page.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/file_names.h"

namespace qv {

// The file's name without its extension: the page's title cleaned as the name of every file the
// program writes (a blank one gives "file"), short enough that the name with "." and `extension`
// fits a file name, and numbered as downloads are where `is_free` finds the name taken in
// `folder`. Checked only: the print writes the file later.
std::string print_file_base(std::string_view title, const std::filesystem::path& folder,
                            std::string_view extension, long process_id, const PathClaim& is_free);

}  // namespace qv
