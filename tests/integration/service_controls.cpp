/*
 * Drives the demo service over HTTP and reads back what it logged. Setup calls go through
 * post_control, which throws unless the service accepts them, so a test cannot run on with half
 * its setup. Page reports are themselves logged requests to "/__report" with their data in the
 * query; check_reports and page_loads both filter them through reports. Nothing is cached here, so
 * each call looks at the log afresh and can be polled until something new appears.
 */
#include "service_controls.h"

#include <httplib.h>

#include <stdexcept>

namespace qv::test {
namespace {

// A new client for each call keeps no connection across a service that a test stops and starts
// again.
httplib::Client control_client() { return httplib::Client("127.0.0.1", service_port); }

void post_control(const std::string& path, const std::string& body,
                  const char* type = "application/json") {
  // An empty result means no HTTP answer came at all. Integer division accepts the whole 2xx
  // range: 204 / 100 is 2, while 302 / 100 is 3 and throws.
  const auto result = control_client().Post(path, body, type);
  if (!result || result->status / 100 != 2)
    throw std::runtime_error("the demo service refused " + path);
}

std::vector<nlohmann::json> reports(const DemoService& service, const std::string& event,
                                    int port) {
  std::vector<nlohmann::json> found;
  // The defaults make an entry without a path or port simply not match.
  for (const auto& request : service.requests()) {
    if (request.value("path", "") != "/__report" || request.value("port", 0) != port) continue;
    const std::string query = request.value("query", "");
    if (query_value(query, "event") == event) found.push_back(request);
  }
  return found;
}

}  // namespace

void add_feed_events(const nlohmann::json& events) {
  post_control("/__control/events", events.dump());
}

void queue_answer(const std::string& path, const nlohmann::json& answer) {
  // The path argument replaces any "path" already in the answer.
  nlohmann::json spec = answer;
  spec["path"] = path;
  post_control("/__control/answers", spec.dump());
}

void hold_feed_polls(std::chrono::milliseconds hold) {
  post_control("/__control/hold?ms=" + std::to_string(hold.count()), "");
}

void sign_in_next_visitor() { post_control("/__control/sign-in-next", ""); }

nlohmann::json service_state() {
  // Exactly 200 is required here, because the body is parsed.
  const auto result = control_client().Get("/__control/state");
  if (!result || result->status != 200) throw std::runtime_error("no state from the service");
  return nlohmann::json::parse(result->body);
}

std::string check_page(const std::string& name, const std::string& script, bool signed_in,
                       bool menu_bar) {
  // The name enters both addresses unescaped, so it must be URL-safe. "tls" signed in gives
  // "/qv-test/page?script=tls&auth=1".
  post_control("/__control/scripts/" + name, script, "text/javascript");
  return "/qv-test/page?script=" + name + (signed_in ? "&auth=1" : "") +
         (menu_bar ? "&header=1" : "");
}

std::vector<nlohmann::json> check_reports(const DemoService& service, const std::string& tag,
                                          int port) {
  std::vector<nlohmann::json> outcomes;
  for (const auto& request : reports(service, "check", port)) {
    const std::string query = request.value("query", "");
    if (query_value(query, "tag") != tag) continue;
    // With exceptions off, a missing or malformed outcome becomes a discarded value that still
    // counts as a report.
    outcomes.push_back(
        nlohmann::json::parse(query_value(query, "outcome").value_or(""), nullptr, false));
  }
  return outcomes;
}

std::optional<nlohmann::json> wait_for_check(const DemoService& service, const std::string& tag,
                                             int port, Clock::duration timeout) {
  std::optional<nlohmann::json> outcome;
  // On timeout the outcome stays empty, which is how callers learn of it.
  eventually(
      [&] {
        const auto outcomes = check_reports(service, tag, port);
        if (!outcomes.empty()) outcome = outcomes.front();
        return outcome.has_value();
      },
      timeout);
  return outcome;
}

std::vector<PageLoad> page_loads(const DemoService& service, int port) {
  std::vector<PageLoad> loads;
  for (const auto& request : reports(service, "load", port)) {
    const std::string query = request.value("query", "");
    loads.push_back({query_value(query, "page").value_or(""),
                     query_value(query, "history").value_or(""),
                     query_value(query, "bridge") == "1", query_value(query, "back") == "1"});
  }
  return loads;
}

std::vector<std::string> feed_queries(const DemoService& service) {
  std::vector<std::string> queries;
  // Matches by path alone, whatever the port.
  for (const auto& request : service.requests())
    if (request.value("path", "") == "/api/v1/notifications") queries.push_back(request["query"]);
  return queries;
}

// The page must define TAG first. A built-in window.open prints as "[native code]", so
// openReplaced is then false.
std::string report_bridge_globals() {
  return R"js(
qvTest.report(TAG, {
  bridge: window.__qvBridge === 1,
  functions: ["__qvToast", "__qvDownloaded", "__qvWebOnly", "__qvBack", "__qvUpdate",
              "__qvRunMonitor"].filter(function (n) { return typeof window[n] === "function"; }),
  openReplaced: String(window.open).indexOf("[native code]") === -1,
  desktopClass: document.documentElement.classList.contains("in-desktop")
});
)js";
}

nlohmann::json no_bridge_globals() {
  return {{"bridge", false},
          {"functions", nlohmann::json::array()},
          {"openReplaced", false},
          {"desktopClass", false}};
}

}  // namespace qv::test
