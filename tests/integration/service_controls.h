// Sets up the demo service for a test (its "/__control/" requests) and reads what the pages
// in the program's window reported back. Controls throw std::runtime_error when refused.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace qv::test {

// Appends events to the account's notification feed.
void add_feed_events(const nlohmann::json& events);
// The next request to `path` gets this answer: {"status", "body", "content_type", "location"}.
void queue_answer(const std::string& path, const nlohmann::json& answer);
// Feed polls with nothing new wait this long for an event, as long polls do.
void hold_feed_polls(std::chrono::milliseconds hold);
// The next cabinet page requested without a session comes back signed in.
void sign_in_next_visitor();
// {"registrations":[…],"unregistrations":[…],"waiting_polls":n}
nlohmann::json service_state();

// A page script reporting under TAG what the bridge script installed in its page, and the
// report of a page where it installed nothing.
std::string report_bridge_globals();
nlohmann::json no_bridge_globals();

// Stores a script for check pages and returns the path of a check page that runs it.
std::string check_page(const std::string& name, const std::string& script, bool signed_in = false,
                       bool menu_bar = false);

// Outcomes that check pages reported under a tag ("qvTest.report"), oldest first.
std::vector<nlohmann::json> check_reports(const DemoService& service, const std::string& tag,
                                          int port = service_port);
// The first outcome reported under the tag, waiting for it.
std::optional<nlohmann::json> wait_for_check(const DemoService& service, const std::string& tag,
                                             int port = service_port,
                                             Clock::duration timeout = 20s);

// One page load as the demo pages report it once their document is parsed.
struct PageLoad {
  std::string page;  // path and query
  std::string history;
  bool bridge = false;    // the bridge installed itself
  bool back_bar = false;  // and built its floating back bar
};
std::vector<PageLoad> page_loads(const DemoService& service, int port = service_port);

// Feed requests the service received, by their query ("since=…&token=…").
std::vector<std::string> feed_queries(const DemoService& service);

}  // namespace qv::test
