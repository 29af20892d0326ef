/*
 * Registers the page handlers of both ports. Cabinet pages go through add_cabinet_page, which
 * picks the theme, settles whether the visitor is signed in, sets the cookies that follow from
 * that and then renders. Sign-in state lives in the SessionStore shared by the handlers; the
 * browser's session cookie carries a token that is looked up there on each of these requests.
 * Signing in and out changes the store and answers with a redirect. Requests that no route takes
 * end in a not-found page made with the port's own start address.
 */
#include "demo-service/routes.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <functional>

#include "demo-service/cabinet_pages.h"
#include "demo-service/cookies.h"
#include "demo-service/foreign_pages.h"

namespace qv::demo {

namespace {

using httplib::Request;
using httplib::Response;

constexpr char kHtml[] = "text/html; charset=utf-8";
constexpr std::string_view kSessionCookie = "qv_session";
constexpr std::string_view kCsrfCookie = "qv_csrf";
constexpr std::string_view kThemeCookie = "qv_theme";
constexpr int kOneYearSeconds = 365 * 24 * 60 * 60;

// Returns the entry of the static list, not the caller's text, so the result stays valid after the
// cookie or query string is gone. An absent value equals no theme.
std::optional<std::string_view> known_theme(std::optional<std::string_view> value) {
  static constexpr std::array<std::string_view, 3> kThemes{"system", "light", "dark"};
  for (const std::string_view theme : kThemes) {
    if (value == theme) return theme;
  }
  return std::nullopt;
}

std::optional<std::string> request_cookie(const Request& req, std::string_view name) {
  return cookie_value(req.get_header_value("Cookie"), name);
}

std::optional<std::string> query_param(const Request& req, const char* name) {
  if (!req.has_param(name)) return std::nullopt;
  return req.get_param_value(name);
}

// Having the cookie is not enough: a token that the store does not hold counts as signed out.
bool is_signed_in(const Request& req, const SessionStore& sessions) {
  const auto token = request_cookie(req, kSessionCookie);
  return token && sessions.contains(*token);
}

void send_html(Response& res, const std::string& html, int status = 200) {
  res.status = status;
  res.set_content(html, kHtml);
}

// Relies on the route pattern for digits only and at most nine of them: 999999999 fits in 32 bits,
// so the from_chars result needs no check.
std::uint32_t path_number(const Request& req) {
  const std::string digits = req.matches[1].str();
  std::uint32_t id = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), id);
  return id;
}

using CabinetRenderer = std::function<std::string(const Request&, const CabinetView&)>;

// Only the session token is hidden from page scripts; the qv_csrf value stays readable to them.
// Neither cookie is given a maximum age, so both belong to the browser session.
void set_session_cookies(Response& res, const NewSession& session) {
  res.set_header("Set-Cookie", set_cookie(kSessionCookie, session.token,
                                          {.http_only = true, .max_age_seconds = std::nullopt}));
  res.set_header("Set-Cookie", set_cookie(kCsrfCookie, session.csrf,
                                          {.http_only = false, .max_age_seconds = std::nullopt}));
}

bool signed_in_or_remembered(const Request& req, Response& res, SessionStore& sessions) {
  if (is_signed_in(req, sessions)) return true;
  // A visitor with a valid session has returned above, so this is asked only for the others; a yes
  // opens a session and sends its cookies along with the page.
  if (!sessions.take_next_visitor()) return false;
  set_session_cookies(res, sessions.open());
  return true;
}

// Every cabinet page resolves the theme and the sign-in state the same way.
void add_cabinet_page(httplib::Server& server, const std::string& pattern, SessionStore& sessions,
                      CabinetRenderer render) {
  server.Get(pattern, [&sessions, render = std::move(render)](const Request& req, Response& res) {
    // Both strings are kept as locals because select_theme takes only views of them.
    const auto query_theme = query_param(req, "theme");
    const auto cookie_theme = request_cookie(req, kThemeCookie);
    const ThemeSelection theme = select_theme(query_theme, cookie_theme);
    if (theme.from_query) {
      res.set_header("Set-Cookie",
                     set_cookie(kThemeCookie, theme.theme,
                                {.http_only = false, .max_age_seconds = kOneYearSeconds}));
    }
    // The view's path points into the request, so a renderer must not keep the view beyond this
    // call.
    const CabinetView view{signed_in_or_remembered(req, res, sessions), theme.theme, req.path};
    send_html(res, render(req, view));
  });
}

void add_cabinet_pages(httplib::Server& server, const SiteUrls& urls, SessionStore& sessions) {
  add_cabinet_page(server, "/tenders", sessions,
                   [](const Request&, const CabinetView& view) { return tenders_page(view); });
  // Nine digits at most keep the id within 32 bits; longer ones are not ours and get a 404.
  add_cabinet_page(server, R"(/tenders/(\d{1,9}))", sessions,
                   [&urls](const Request& req, const CabinetView& view) {
                     return tender_page(view, urls, path_number(req));
                   });
  add_cabinet_page(server, "/funnel", sessions,
                   [](const Request&, const CabinetView& view) { return funnel_page(view); });
  add_cabinet_page(server, "/settings", sessions,
                   [](const Request&, const CabinetView& view) { return settings_page(view); });
  add_cabinet_page(server, "/billing", sessions,
                   [&urls](const Request& req, const CabinetView& view) {
                     // An absent parameter reads as an empty string and so counts as not paid.
                     return billing_page(view, urls, req.get_param_value("paid") == "1");
                   });
  add_cabinet_page(
      server, "/frame-host", sessions,
      [&urls](const Request&, const CabinetView& view) { return frame_host_page(view, urls); });
}

// A maximum age of 0 makes the browser drop the cookie at once.
void clear_cookie(Response& res, std::string_view name, bool http_only) {
  res.set_header("Set-Cookie",
                 set_cookie(name, "", {.http_only = http_only, .max_age_seconds = 0}));
}

void add_session_routes(httplib::Server& server, SessionStore& sessions) {
  server.Get("/login", [&sessions](const Request& req, Response& res) {
    // Uses is_signed_in rather than signed_in_or_remembered, so showing this page never opens a
    // session.
    send_html(res, login_page(is_signed_in(req, sessions), LoginProblem::kNone));
  });
  server.Post("/login", [&sessions](const Request& req, Response& res) {
    // Any non-empty pair is accepted; an absent field reads as empty and gets the form back with
    // status 400.
    if (req.get_param_value("login").empty() || req.get_param_value("password").empty()) {
      send_html(res, login_page(is_signed_in(req, sessions), LoginProblem::kMissingFields), 400);
      return;
    }
    // A new sign-in replaces the old session instead of reusing its token.
    if (const auto old = request_cookie(req, kSessionCookie)) sessions.close(*old);
    set_session_cookies(res, sessions.open());
    // 303 makes the browser fetch the list with GET, so a reload does not post the form again.
    res.set_redirect("/tenders", 303);
  });
  const auto logout = [&sessions](const Request& req, Response& res) {
    if (const auto token = request_cookie(req, kSessionCookie)) sessions.close(*token);
    clear_cookie(res, kSessionCookie, true);
    clear_cookie(res, kCsrfCookie, false);
    res.set_redirect("/login", 303);
  };
  // The cabinet signs out through its form; the plain address still works.
  server.Post("/logout", logout);
  server.Get("/logout", logout);
}

void add_plain_pages(httplib::Server& server) {
  server.Get("/healthz",
             [](const Request&, Response& res) { res.set_content("ok", "text/plain"); });
  // Like the real cabinet, the bare origin leads to the tender list.
  server.Get("/", [](const Request&, Response& res) { res.set_redirect("/tenders", 302); });
  // Matches /docs and /docs/api but not /docsapi, since the optional tail must begin with a slash.
  server.Get(R"(/docs(/.*)?)",
             [](const Request& req, Response& res) { send_html(res, docs_page(req.path)); });
  server.Get(R"(/legal/(.+))", [](const Request& req, Response& res) {
    send_html(res, legal_page(req.matches[1].str()));
  });
}

// Unrouted requests get a real page rather than an empty body; answers that already
// carry a page (a rejected sign-in) are left alone.
void set_not_found_page(httplib::Server& server, std::string home_href) {
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [home_href = std::move(home_href)](const Request&, Response& res) {
        // httplib calls this for error statuses in general, not just for missing routes, so other
        // statuses have to be passed through here.
        if (res.status != 404 || !res.body.empty())
          return httplib::Server::HandlerResponse::Unhandled;
        send_html(res, not_found_page(home_href), 404);
        return httplib::Server::HandlerResponse::Handled;
      }));
}

}  // namespace

ThemeSelection select_theme(std::optional<std::string_view> query_value,
                            std::optional<std::string_view> cookie_value) {
  // With ?theme=blue and a dark cookie the query is ignored, and dark is used without being stored
  // again.
  if (const auto theme = known_theme(query_value)) return {*theme, true};
  if (const auto theme = known_theme(cookie_value)) return {*theme, false};
  return {"system", false};
}

void install_cabinet_routes(httplib::Server& server, const SiteUrls& urls, SessionStore& sessions) {
  add_session_routes(server, sessions);
  add_cabinet_pages(server, urls, sessions);
  add_plain_pages(server);
  set_not_found_page(server, "/tenders");
}

// Takes no session store, so these pages do not depend on the sign-in state.
void install_foreign_routes(httplib::Server& server, const SiteUrls& urls) {
  server.Get("/outside", [](const Request&, Response& res) { send_html(res, outside_page()); });
  server.Get("/pay",
             [&urls](const Request&, Response& res) { send_html(res, payment_page(urls)); });
  server.Get("/frame",
             [&urls](const Request&, Response& res) { send_html(res, framing_page(urls)); });
  set_not_found_page(server, "/outside");
}

}  // namespace qv::demo
