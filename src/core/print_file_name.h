// The name "Print to File" suggests for a page.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// The page's title as a file name without its extension: folder separators and control
// characters become "_", blanks around it go. Empty for a title of blanks only.
std::string print_file_base(std::string_view title);

}  // namespace qv
