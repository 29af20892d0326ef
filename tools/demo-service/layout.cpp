/*
 * Builds whole HTML pages by filling a frame template with a title, the shared style sheet and the
 * caller's body. The cabinet frame also takes the theme, a sign-in marker, the menu and the
 * account control, which follow from the CabinetView. A page is assembled anew on each call, and
 * nothing is kept here between requests.
 */
#include "demo-service/layout.h"

#include <array>

#include "demo-service/pages.h"
#include "demo-service/template.h"

namespace qv::demo {

namespace {

struct MenuItem {
  std::string_view href;
  std::string_view label;
};

constexpr std::array<MenuItem, 4> kMenu{{
    {"/tenders", "Тендери"},
    {"/funnel", "Воронка"},
    {"/settings", "Налаштування"},
    {"/billing", "Тарифи"},
}};

// Compares whole path segments: /tenders/42 lies within /tenders, while /tendersold does not,
// because the character after the prefix must be a slash.
bool is_within(std::string_view path, std::string_view section) {
  return path == section ||
         (path.starts_with(section) && path.size() > section.size() && path[section.size()] == '/');
}

std::string menu_html(std::string_view path) {
  std::string out;
  for (const MenuItem& item : kMenu) {
    // An entry stays marked on the pages below it; /frame-host lies in none of the sections, so no
    // link is marked there.
    const std::string_view current = is_within(path, item.href) ? R"( aria-current="page")" : "";
    out += fill(R"(<a href="{{href}}"{{current}}>{{label}}</a>)",
                {{"href", item.href}, {"current", current}, {"label", item.label}});
  }
  return out;
}

// Signing out is a form because it posts to /logout, while signing in only needs a link.
std::string_view account_html(bool signed_in) {
  return signed_in ? R"(<form class="account" method="post" action="/logout">)"
                     R"(<button type="submit">Вийти</button></form>)"
                   : R"(<a class="account" href="/login">Увійти</a>)";
}

// One style sheet for every page, inline so a page never needs a second request.
std::string_view style_sheet() { return page_file("layout/style.css"); }

}  // namespace

std::string cabinet_page(const CabinetView& view, std::string_view title,
                         std::string_view main_html) {
  return fill(page_file("layout/cabinet-frame.html"),
              {{"theme", view.theme},
               {"title", title},
               {"style", style_sheet()},
               {"auth", view.signed_in ? R"( data-auth="1")" : ""},
               {"menu", menu_html(view.path)},
               {"account", account_html(view.signed_in)},
               {"main", main_html}});
}

std::string plain_page(std::string_view site_name, std::string_view title,
                       std::string_view body_html) {
  return fill(
      page_file("layout/plain-frame.html"),
      {{"title", title}, {"style", style_sheet()}, {"site", site_name}, {"body", body_html}});
}

}  // namespace qv::demo
