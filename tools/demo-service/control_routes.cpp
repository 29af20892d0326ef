/*
 * Lets tests steer the running demo service over HTTP. The handlers turn requests into calls on
 * the session store, the event feed and the test controls, which the service's other routes use
 * too, so a change shows in later requests. Most answer 204 without a body; the state route
 * returns JSON.
 */
#include "demo-service/control_routes.h"

#include <nlohmann/json.hpp>

namespace qv::demo {
namespace {

using httplib::Request;
using httplib::Response;

// Control requests come from tests; a malformed one is answered 400 with the reason.
std::optional<nlohmann::json> json_body(const Request& req, Response& res) {
  // Exceptions are off, so bad input comes back as a discarded value. On nullopt the 400 answer is
  // already filled in and the caller only has to return.
  auto parsed = nlohmann::json::parse(req.body, nullptr, false);
  if (parsed.is_discarded()) {
    res.status = 400;
    res.set_content("the body is not JSON", "text/plain");
    return std::nullopt;
  }
  return parsed;
}

CannedAnswer canned_answer(const nlohmann::json& spec) {
  CannedAnswer answer;
  answer.status = spec.value("status", 200);
  answer.body = spec.value("body", "");
  // Falls back to the default that CannedAnswer itself sets, so that default is kept in one place.
  answer.content_type = spec.value("content_type", answer.content_type);
  answer.location = spec.value("location", "");
  return answer;
}

}  // namespace

void install_control_routes(httplib::Server& server, SessionStore& sessions, DeviceFeed& feed,
                            TestControls& controls) {
  // Body: an array of event records, {"title","body","url"}, any of them left out at will.
  server.Post("/__control/events", [&feed](const Request& req, Response& res) {
    const auto events = json_body(req, res);
    if (!events) return;
    // Looping over a JSON object would visit its values, and each would be stored as an event.
    if (!events->is_array()) {
      res.status = 400;
      return;
    }
    feed.add_events(*events);
    res.status = 204;
  });
  // Body: {"path", "status", "body", "content_type", "location"}; answers the next request.
  server.Post("/__control/answers", [&controls](const Request& req, Response& res) {
    const auto spec = json_body(req, res);
    if (!spec) return;
    controls.queue_answer(spec->value("path", ""), canned_answer(*spec));
    res.status = 204;
  });
  server.Post("/__control/hold", [&feed](const Request& req, Response& res) {
    // Affects polls that start later; one already waiting keeps the deadline it began with.
    feed.set_hold(std::chrono::milliseconds(std::stoll(req.get_param_value("ms"))));
    res.status = 204;
  });
  server.Post("/__control/sign-in-next", [&sessions](const Request&, Response& res) {
    sessions.sign_in_next_visitor();
    res.status = 204;
  });
  // Names consist of letters, digits, "_" and "-"; a slash or a dot does not match the route. The
  // body is stored as sent.
  server.Post(R"(/__control/scripts/([\w-]+))", [&controls](const Request& req, Response& res) {
    controls.store_script(req.matches[1].str(), req.body);
    res.status = 204;
  });
  server.Get("/__control/state", [&feed](const Request&, Response& res) {
    res.set_content(feed.state().dump(), "application/json");
  });
}

}  // namespace qv::demo
