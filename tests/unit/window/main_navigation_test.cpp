#include "window/main_navigation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/config.h"
#include "eventually.h"
#include "fake_platform.h"
#include "window/navigation_policy.h"

namespace qv {
namespace {

using test::PlatformCall;
using Calls = std::vector<PlatformCall>;

// The window's navigation state lives as long as the program; each test leaves it on a cabinet
// page, outside a payment.
class MainNavigation : public test::PlatformTest {
 protected:
  void TearDown() override { show(cabinet("tenders")); }

  static std::string cabinet(const std::string& path) { return service_base_url().href() + path; }
  // The user's click: the pages' hand-over budget stays out of it.
  static bool click(const std::string& url) { return decide_main_navigation(url, false, true); }
  static bool redirect(const std::string& url) { return decide_main_navigation(url, true, true); }
  static void show(const std::string& url) {
    main_page_shown(url);
    payment_page_hook(url);
  }
  static PlatformCall opened(const std::string& url) { return {"open_with_system", {url}}; }

  const std::string main_label{main_window_label};
  const std::string provider = "https://www.liqpay.ua/checkout/1";
  const std::string bank = "https://acs.bank.example/3ds";
};

TEST_F(MainNavigation, TheCabinetLoadsAndOutsideAddressesGoToTheDesktop) {
  const struct {
    std::string url;
    bool loads;
    Calls calls;
  } cases[] = {
      {cabinet("tenders/7"), true, {}},
      {"https://example.com/page", false, {opened("https://example.com/page")}},
      {"mailto:zakupivli@example.com", false, {opened("mailto:zakupivli@example.com")}},
      {"tel:+380441234567", false, {opened("tel:+380441234567")}},
      // Nothing on the desktop takes these: the window only stays where it is.
      {"ftp://example.com/file", false, {}},
      {"not an address", false, {}},
  };
  for (const auto& c : cases) {
    fake.calls.clear();
    EXPECT_EQ(click(c.url), c.loads) << c.url;
    EXPECT_EQ(fake.actions(), c.calls) << c.url;
  }
}

// A page that navigates in a loop by itself must not start a program each time.
TEST_F(MainNavigation, HandOversNoUserAskedForGoAtMostOneASecond) {
  const std::string mail = "mailto:zakupivli@example.com";
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(decide_main_navigation(mail, false, false));
  EXPECT_LE(fake.arguments_of("open_with_system").size(), 1u);

  fake.calls.clear();
  click(mail);
  EXPECT_EQ(fake.actions(), (Calls{opened(mail)})) << "the user's own click always goes";

  fake.calls.clear();
  EXPECT_TRUE(test::eventually(
      [&] {
        decide_main_navigation(mail, false, false);
        return !fake.arguments_of("open_with_system").empty();
      },
      std::chrono::seconds(3)))
      << "once the second has passed, the page's next one goes";
}

TEST_F(MainNavigation, APaymentStaysInTheWindowAndGetsTheBarBackToTheCabinet) {
  const PlatformCall payment_bar{"evaluate_in_window",
                                 {main_label, payment_script(service_base_url())}};
  // The provider redirects to the bank's page before it shows anything: the flow has begun.
  EXPECT_TRUE(click(provider));
  EXPECT_TRUE(redirect(bank));
  show(bank);
  EXPECT_EQ(fake.actions(), (Calls{payment_bar}));

  // The cabinet's own page ends the flow; the bank's page is an outside page again.
  fake.calls.clear();
  EXPECT_TRUE(click(cabinet("billing")));
  show(cabinet("billing"));
  EXPECT_FALSE(click(bank));
  EXPECT_EQ(fake.actions(), (Calls{opened(bank)}));
}

TEST_F(MainNavigation, APaymentPageBackFromHistoryGetsTheBarToo) {
  show(provider);
  EXPECT_EQ(fake.actions(),
            (Calls{{"evaluate_in_window", {main_label, payment_script(service_base_url())}}}));
}

TEST_F(MainNavigation, AskingWhetherAnAddressWouldLoadDecidesNothing) {
  EXPECT_TRUE(main_navigation_allowed(cabinet("tenders"), false));
  EXPECT_TRUE(main_navigation_allowed(provider, true));
  // Without the guard in the web process a provider's page is an outside page like any other.
  EXPECT_FALSE(main_navigation_allowed(provider, false));
  EXPECT_FALSE(main_navigation_allowed("https://example.com/", true));
  EXPECT_FALSE(main_navigation_allowed("not an address", true));
  EXPECT_EQ(fake.actions(), Calls{});

  // Nor did the provider's page start a payment.
  EXPECT_FALSE(redirect(bank));
}

TEST_F(MainNavigation, AnOutsidePageThatFailedGoesToTheDesktopUnlessItWasHeldBack) {
  const struct {
    std::string url;
    bool cancelled;
    bool handled;
    Calls calls;
  } cases[] = {
      // The cabinet's failures have their own offline view.
      {cabinet("tenders"), false, false, {}},
      {"https://expired.example/", false, true, {opened("https://expired.example/")}},
      {"https://expired.example/", true, true, {}},
      {"not an address", false, false, {}},
  };
  for (const auto& c : cases) {
    fake.calls.clear();
    EXPECT_EQ(outside_load_failed(c.url, c.cancelled, true), c.handled) << c.url;
    EXPECT_EQ(fake.actions(), c.calls) << c.url << (c.cancelled ? " (held back)" : "");
  }
}

}  // namespace
}  // namespace qv
