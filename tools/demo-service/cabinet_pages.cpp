/*
 * Builds the HTML pages of the demo cabinet by filling templates from page files with tender data
 * and request state. Small helpers render the repeated pieces, such as list items, funnel columns
 * and theme links, and the page functions join these into a body. Pages that take a CabinetView
 * are wrapped by cabinet_page, while sign-in, documents, legal texts and errors need no view and
 * go through plain_page.
 */
#include "demo-service/cabinet_pages.h"

#include <array>

#include "demo-service/pages.h"
#include "demo-service/template.h"
#include "demo-service/tenders.h"

namespace qv::demo {

namespace {

constexpr std::string_view kCabinetSite = "Кворвейн";

// Shared by the tender list and the funnel columns, so a change to its template or fields shows on
// both pages.
std::string tender_list_item(const Tender& t) {
  return fill(page_file("cabinet/tender-list-item.html"), {{"id", std::to_string(t.id)},
                                                           {"title", t.title},
                                                           {"buyer", t.buyer},
                                                           {"amount", format_uah(t.amount_uah)},
                                                           {"deadline", t.deadline}});
}

// Goes through the whole list for one stage, so funnel_page walks it three times. A stage without
// tenders still gives a column, with empty items.
std::string funnel_column(Stage stage) {
  std::string items;
  for (const Tender& t : listed_tenders()) {
    if (t.stage == stage) items += tender_list_item(t);
  }
  return fill(page_file("cabinet/funnel-column.html"),
              {{"stage", stage_name(stage)}, {"items", items}});
}

struct ThemeChoice {
  std::string_view value;
  std::string_view label;
};

// The values are compared exactly with the view's theme, so they have to be spelled the way the
// theme is stored. The order here is the order of the links.
constexpr std::array<ThemeChoice, 3> kThemeChoices{{
    {"light", "Світла"},
    {"dark", "Темна"},
    {"system", "Як у системі"},
}};

std::string theme_links(std::string_view current) {
  std::string out;
  for (const ThemeChoice& choice : kThemeChoices) {
    // The mark starts with a space because it is an attribute to be placed inside a tag. If the
    // current theme equals none of the values, no link is marked.
    const std::string_view mark = choice.value == current ? R"( aria-current="true")" : "";
    out += fill(page_file("cabinet/theme-link.html"),
                {{"value", choice.value}, {"mark", mark}, {"label", choice.label}});
  }
  return out;
}

// The name only selects a title and is never put into the page itself. An unknown name gets the
// general title instead of an error.
std::string_view legal_title(std::string_view name) {
  if (name == "terms") return "Умови використання";
  if (name == "privacy") return "Політика конфіденційності";
  if (name == "offer") return "Публічна оферта";
  return "Правова інформація";
}

}  // namespace

std::string tenders_page(const CabinetView& view) {
  std::string items;
  for (const Tender& t : listed_tenders()) items += tender_list_item(t);
  // Counted from the same list as the items, so the number and the rows agree.
  const std::string count = std::to_string(listed_tenders().size());
  return cabinet_page(
      view, "Тендери",
      fill(page_file("cabinet/tenders.html"), {{"count", count}, {"items", items}}));
}

std::string tender_page(const CabinetView& view, const SiteUrls& urls, std::uint32_t id) {
  // There is no "not found" case here: the page shows whatever tender_by_id returns, so a caller
  // that wants a 404 has to decide on it beforehand.
  const Tender t = tender_by_id(id);
  return cabinet_page(view, t.title,
                      fill(page_file("cabinet/tender.html"), {{"id", std::to_string(t.id)},
                                                              {"buyer", t.buyer},
                                                              {"amount", format_uah(t.amount_uah)},
                                                              {"deadline", t.deadline},
                                                              {"stage", stage_name(t.stage)},
                                                              {"foreign", urls.foreign}}));
}

std::string funnel_page(const CabinetView& view) {
  // The keys must match the placeholders in funnel.html. A new stage needs both a column here and
  // a place in that template.
  return cabinet_page(
      view, "Воронка",
      fill(page_file("cabinet/funnel.html"), {{"new", funnel_column(Stage::kNew)},
                                              {"work", funnel_column(Stage::kInProgress)},
                                              {"submitted", funnel_column(Stage::kSubmitted)}}));
}

std::string settings_page(const CabinetView& view) {
  return cabinet_page(
      view, "Налаштування",
      fill(page_file("cabinet/settings.html"), {{"links", theme_links(view.theme)}}));
}

// `paid` only adds the notice; the function itself records no payment and changes no tariff.
std::string billing_page(const CabinetView& view, const SiteUrls& urls, bool paid) {
  return cabinet_page(view, "Тарифи",
                      fill(page_file("cabinet/billing.html"),
                           {{"notice", paid ? page_file("cabinet/paid-notice.html") : ""},
                            {"foreign", urls.foreign}}));
}

std::string frame_host_page(const CabinetView& view, const SiteUrls& urls) {
  return cabinet_page(view, "Сторінка партнера",
                      fill(page_file("cabinet/frame-host.html"), {{"foreign", urls.foreign}}));
}

// A signed-in visitor still gets the sign-in page, with a notice added, rather than a redirect.
// That notice and the error are independent, so both can appear at once.
std::string login_page(bool signed_in, LoginProblem problem) {
  const std::string_view error =
      problem == LoginProblem::kMissingFields ? page_file("cabinet/missing-fields.html") : "";
  return plain_page(kCabinetSite, "Вхід до кабінету",
                    fill(page_file("cabinet/login.html"),
                         {{"already", signed_in ? page_file("cabinet/already-signed-in.html") : ""},
                          {"error", error}}));
}

std::string docs_page(std::string_view path) {
  // The path comes from the request, so it is escaped before it becomes part of the markup.
  return plain_page(kCabinetSite, "Документація API",
                    fill(page_file("cabinet/docs.html"), {{"path", escape_html(path)}}));
}

// The text is the same for each name; only the title differs.
std::string legal_page(std::string_view name) {
  return plain_page(kCabinetSite, legal_title(name), page_file("cabinet/legal.html"));
}

std::string not_found_page(std::string_view home_href) {
  // The error heading takes the place where the other plain pages put the cabinet's name, so the
  // page suits whichever site answered.
  return plain_page("Помилка 404", "Сторінку не знайдено",
                    fill(page_file("cabinet/not-found.html"), {{"home", home_href}}));
}

}  // namespace qv::demo
