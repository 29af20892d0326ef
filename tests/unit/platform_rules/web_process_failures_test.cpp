// Web processes that keep ending before a page shows: how long the next one waits, and which fatal
// engine messages lead to a start again.
#include <gtest/gtest.h>

#include "platform_rules/web_process_failures.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The argument is the number of failures so far. The third is the first that costs a wait, and
// from the sixth on the wait is the same, so even a count of 1000 stays at 300 s.
TEST(EngineFailures, TwoPlainRetriesThenAGrowingWaitThatStopsGrowingAtFiveMinutes) {
  const struct {
    int failures;
    std::chrono::seconds wait;
    const char* text;
  } cases[] = {{0, 0s, "0 s"},     {1, 0s, "0 s"},     {2, 0s, "0 s"},
               {3, 1s, "1 s"},     {4, 5s, "5 s"},     {5, 30s, "30 s"},
               {6, 300s, "5 min"}, {7, 300s, "5 min"}, {1000, 300s, "5 min"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    EXPECT_EQ(wait_before_web_process(c.failures), c.wait);
    EXPECT_EQ(wait_text(c.wait), c.text);
  }
  // This is no whole number of minutes, so it stays in seconds, whereas 300 s reads "5 min".
  EXPECT_EQ(wait_text(90s), "90 s");
}

// The decision rests on the wording of the message alone, so these texts have to match what the
// engine writes. Both that count tell of a child process that ended while it was being launched; a
// failed fork or a library that cannot be opened does not lead to a new start.
TEST(EngineFailures, OnlyAWebProcessEndingAsItStartsLeadsToAStartAgain) {
  const struct {
    const char* message;
    bool launch_failure;
  } cases[] = {
      {"readPIDFromPeer: Unexpected short read from PID socket. (This usually means the auxiliary "
       "process crashed immediately. Investigate that instead!)",
       true},
      {"Failed to fully launch dbus-proxy: Child process exited with code 1", true},
      {"Unable to fork a new child process: Resource temporarily unavailable", false},
      {"Couldn't open libGLESv2.so.2", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(is_web_process_launch_failure(c.message), c.launch_failure);
  }
}

}  // namespace
}  // namespace qv
