/*
 * Builds the foreign site's pages by placing a stored body in the plain frame, under one shared
 * site name.
 */
#include "demo-service/foreign_pages.h"

#include "demo-service/layout.h"
#include "demo-service/pages.h"
#include "demo-service/template.h"

namespace qv::demo {

namespace {

constexpr std::string_view kForeignSite = "Зовнішній сайт";

}  // namespace

std::string outside_page() {
  return plain_page(kForeignSite, "Оголошення замовника", page_file("foreign/outside.html"));
}

std::string payment_page(const SiteUrls& urls) {
  // The cabinet's address is filled in on each call because its port may be picked only at
  // start-up.
  return plain_page(kForeignSite, "Оплата замовлення",
                    fill(page_file("foreign/payment.html"), {{"cabinet", urls.cabinet}}));
}

std::string framing_page(const SiteUrls& urls) {
  return plain_page(kForeignSite, "Сторінка з вбудованим кабінетом",
                    fill(page_file("foreign/framing.html"), {{"cabinet", urls.cabinet}}));
}

}  // namespace qv::demo
