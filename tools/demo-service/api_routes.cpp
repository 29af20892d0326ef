/*
 * Answers the HTTP calls for the notification feed, device registration and the monitor. Each
 * route is wrapped so that an answer queued in TestControls is sent first; otherwise the handler
 * checks the session cookie where it needs one and works on the shared DeviceFeed. Polls read
 * events from the feed, and device calls leave records in it for tests to inspect.
 */
#include "demo-service/api_routes.h"

#include <charconv>
#include <functional>

#include "demo-service/cookies.h"

namespace qv::demo {
namespace {

using httplib::Request;
using httplib::Response;

constexpr char kJson[] = "application/json";

bool signed_in(const Request& req, const SessionStore& sessions) {
  // The cookie alone is not enough: its token must also be in the session store.
  const auto token = cookie_value(req.get_header_value("Cookie"), "qv_session");
  return token && sessions.contains(*token);
}

void send_canned(const CannedAnswer& answer, Response& res) {
  res.status = answer.status;
  if (!answer.location.empty()) res.set_header("Location", answer.location);
  res.set_content(answer.body, answer.content_type.c_str());
}

long long since_of(const Request& req) {
  const std::string text = req.get_param_value("since");
  // Stays -1 when the parameter is missing, does not start with a number or overflows; poll()
  // takes a negative value as "only events from now on". "12abc" gives 12.
  long long since = -1;
  std::from_chars(text.data(), text.data() + text.size(), since);
  return since;
}

// What a device request carried: its body (also as sent, which shows the order of its fields)
// and the CSRF token from the header and from the cookie.
nlohmann::json device_record(const Request& req) {
  // With exceptions off, a malformed body yields a discarded value instead of throwing, and
  // raw_body still holds what was sent.
  return {{"body", nlohmann::json::parse(req.body, nullptr, false)},
          {"raw_body", req.body},
          {"content_type", req.get_header_value("Content-Type")},
          {"csrf_header", req.get_header_value("X-CSRF-Token")},
          {"csrf_cookie", cookie_value(req.get_header_value("Cookie"), "qv_csrf").value_or("")}};
}

using Handler = std::function<void(const Request&, Response&)>;

// A canned answer queued by a test wins over the path's own behaviour.
Handler unless_canned(TestControls& controls, Handler handler) {
  return [&controls, handler = std::move(handler)](const Request& req, Response& res) {
    // Asked on each request and before the handler runs, so a queued answer also skips the session
    // check and leaves nothing recorded in the feed.
    if (const auto answer = controls.take_answer(req.path)) return send_canned(*answer, res);
    handler(req, res);
  };
}

}  // namespace

void install_api_routes(httplib::Server& server, const SessionStore& sessions, DeviceFeed& feed,
                        TestControls& controls) {
  // Like the real cabinet, a request without a session is sent to the sign-in page.
  server.Get("/api/v1/notifications",
             unless_canned(controls, [&sessions, &feed](const Request& req, Response& res) {
               if (!signed_in(req, sessions)) return res.set_redirect("/login", 302);
               // Can block this request for as long as the feed's hold time. The returned cursor
               // is what the client sends as the next "since".
               const FeedPage page = feed.poll(since_of(req));
               res.set_content(
                   nlohmann::json{{"items", page.items}, {"cursor", page.cursor}}.dump(), kJson);
             }));
  server.Post("/api/v1/push/devices",
              unless_canned(controls, [&sessions, &feed](const Request& req, Response& res) {
                if (!signed_in(req, sessions)) {
                  // A script's POST gets a plain status here, not the redirect of the feed route,
                  // and nothing is recorded.
                  res.status = 401;
                  return;
                }
                feed.record_registration(device_record(req));
                res.status = 201;
              }));
  server.Post("/api/v1/push/devices/unregister",
              unless_canned(controls, [&feed](const Request& req, Response& res) {
                // Recorded without looking at the session, so a device can also be unregistered
                // after signing out.
                feed.record_unregistration(device_record(req));
                res.status = 204;
              }));
  server.Post("/settings/monitor/run",
              unless_canned(controls, [&sessions](const Request& req, Response& res) {
                res.status = signed_in(req, sessions) ? 202 : 401;
              }));
}

}  // namespace qv::demo
