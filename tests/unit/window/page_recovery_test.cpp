#include "window/page_recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

using platform::LoadFailure;
using platform::WebProcessEnd;

const url::Url& base() {
  static const url::Url b = *url::parse("https://quorvane.ua/");
  return b;
}

const std::string start = "qvshell://localhost/index.html?to=";

TEST(PageRecovery, FailedLoadsOfCabinetPagesForNetworkReasonsGoToTheOfflinePage) {
  struct Case {
    std::string url;
    LoadFailure failure;
    std::optional<std::string> expected;
  };
  const std::string tenders = start + "https%3A%2F%2Fquorvane.ua%2Ftenders%3Fq%3D1";
  const std::string url = "https://quorvane.ua/tenders?q=1";
  const Case cases[] = {
      {url, LoadFailure::ConnectionFailed, tenders},
      {url, LoadFailure::NameNotResolved, tenders},
      {url, LoadFailure::TimedOut, tenders},
      {url, LoadFailure::ConnectionLost, tenders},
      // A captive portal looks like a certificate that cannot be trusted: retried like an outage.
      {url, LoadFailure::Tls, tenders},
      {"https://www.quorvane.ua/funnel", LoadFailure::ConnectionFailed,
       start + "https%3A%2F%2Fwww.quorvane.ua%2Ffunnel"},
      // Replaced by a newer navigation, refused by the policy, turned into a download.
      {url, LoadFailure::Cancelled, std::nullopt},
      {url, LoadFailure::PolicyRefused, std::nullopt},
      {url, LoadFailure::Other, std::nullopt},
      // Not the cabinet: payment providers, other sites, the service's web-only pages, ours.
      {"https://www.liqpay.ua/checkout", LoadFailure::ConnectionFailed, std::nullopt},
      {"https://example.com/", LoadFailure::Tls, std::nullopt},
      {"https://quorvane.ua/docs/api", LoadFailure::ConnectionFailed, std::nullopt},
      {"https://quorvane.ua:8443/tenders", LoadFailure::ConnectionFailed, std::nullopt},
      {"qvshell://localhost/index.html", LoadFailure::ConnectionFailed, std::nullopt},
      {"not a url", LoadFailure::ConnectionFailed, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(address_after_failed_load(c.url, c.failure, base(), false), c.expected)
        << c.url << " " << static_cast<int>(c.failure);
  }
  EXPECT_EQ(address_after_failed_load(url, LoadFailure::TimedOut, base(), true),
            tenders + "&wait=1");
}

TEST(PageRecovery, AfterTheWebProcessEndsTheWindowComesBackThroughTheStartPage) {
  struct Case {
    std::string shown;
    std::string target;  // form-encoded
  };
  const Case cases[] = {
      {"https://quorvane.ua/tenders/517?tab=docs#top",
       "https%3A%2F%2Fquorvane.ua%2Ftenders%2F517%3Ftab%3Ddocs%23top"},
      // The start page keeps its own target; one that is not the cabinet's becomes the default.
      {start + "https%3A%2F%2Fquorvane.ua%2Ffunnel", "https%3A%2F%2Fquorvane.ua%2Ffunnel"},
      {start + "https%3A%2F%2Fquorvane.ua%2Ffunnel&wait=1", "https%3A%2F%2Fquorvane.ua%2Ffunnel"},
      {start + "javascript%3Aalert(1)", "https%3A%2F%2Fquorvane.ua%2Ftenders"},
      {"qvshell://localhost/index.html", "https%3A%2F%2Fquorvane.ua%2Ftenders"},
      // A payment provider's or bank's page: back to the cabinet's billing.
      {"https://www.liqpay.ua/checkout/x", "https%3A%2F%2Fquorvane.ua%2Fbilling"},
      {"https://acs.bank.example/3ds", "https%3A%2F%2Fquorvane.ua%2Fbilling"},
      // A web-only page shown during a payment is not where the window starts again.
      {"https://quorvane.ua/docs", "https%3A%2F%2Fquorvane.ua%2Ftenders"},
      {"", "https%3A%2F%2Fquorvane.ua%2Ftenders"},
      {"about:blank", "https%3A%2F%2Fquorvane.ua%2Ftenders"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(address_after_web_process_end(c.shown, WebProcessEnd::Crashed, base(), false),
              start + c.target)
        << c.shown;
  }
  const std::string shown = "https://quorvane.ua/funnel";
  EXPECT_EQ(address_after_web_process_end(shown, WebProcessEnd::MemoryLimit, base(), true),
            start + "https%3A%2F%2Fquorvane.ua%2Ffunnel&wait=1");
  EXPECT_EQ(address_after_web_process_end(shown, WebProcessEnd::TerminatedByProgram, base(), false),
            std::nullopt);
}

TEST(PageRecovery, ThreeEventsWithinAMinuteAreALoop) {
  using std::chrono::seconds;
  const MonotonicClock::time_point t0{};
  struct Case {
    std::vector<MonotonicClock::time_point> times;
    bool loop;
  };
  const Case cases[] = {
      {{}, false},
      {{t0}, false},
      {{t0, t0 + seconds(1)}, false},
      {{t0, t0 + seconds(1), t0 + seconds(2)}, true},
      {{t0, t0 + seconds(30), t0 + seconds(60)}, true},
      {{t0, t0 + seconds(30), t0 + seconds(61)}, false},
      // Only the last three count.
      {{t0, t0 + seconds(50), t0 + seconds(70), t0 + seconds(100)}, true},
      {{t0, t0 + seconds(1), t0 + seconds(2), t0 + seconds(100)}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(is_crash_loop(cases[i].times), cases[i].loop) << i;
}

}  // namespace
}  // namespace qv
