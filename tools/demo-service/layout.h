// The two page frames: the cabinet layout (header with menu) and plain pages.
#pragma once

#include <string>
#include <string_view>

namespace qv::demo {

// What a cabinet page needs to know about the request it answers.
struct CabinetView {
  bool signed_in = false;
  std::string_view theme = "system";  // "system", "light" or "dark"
  std::string_view path;              // request path, marks the current menu item
};

std::string cabinet_page(const CabinetView& view, std::string_view title,
                         std::string_view main_html);

// A page without the cabinet header: documentation, legal texts, errors, sign-in and
// the foreign site. `site_name` is shown above the title.
std::string plain_page(std::string_view site_name, std::string_view title,
                       std::string_view body_html);

}  // namespace qv::demo
