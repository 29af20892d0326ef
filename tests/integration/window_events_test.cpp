// Closing hides the window with a one-time notice; quitting closes without one.
#include <gtest/gtest.h>

#include <csignal>

#include "harness.h"
#include "notification_server.h"
#include "x11_window.h"

namespace qv::test {
namespace {

const std::string notice_title = "Кворвейн працює у фоні";
const std::string notice_body =
    "Сповіщення про тендери надходитимуть далі. Вийти — через значок у треї.";

class WindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(eventually([&] { return !shown().empty(); }));
  }

  std::vector<std::string> shown() const { return visible_windows_named(display_name); }

  NotificationServer notifications;
  TempHome home;
  DemoService service{home.path() / "service.log"};
  Program program{home};
};

TEST_F(WindowEvents, FirstCloseHidesWithTheNoticeLaterClosesOnlyHide) {
  ASSERT_TRUE(request_window_close(shown().front()));
  EXPECT_TRUE(eventually([&] { return shown().empty(); }));
  ASSERT_TRUE(eventually([&] { return notifications.received().size() == 1; }));
  const auto notice = notifications.received().front();
  EXPECT_EQ(notice.summary, notice_title);
  EXPECT_EQ(notice.body, notice_body);

  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Program::launch_again(home), 0);
    ASSERT_TRUE(eventually([&] { return shown().size() == 1; }));
    ASSERT_TRUE(request_window_close(shown().front()));
    EXPECT_TRUE(eventually([&] { return shown().empty(); }));
  }
  EXPECT_EQ(notifications.received().size(), 1u);
  EXPECT_TRUE(program.process().running());
}

TEST_F(WindowEvents, ClickingTheNoticeBringsTheWindowBack) {
  ASSERT_TRUE(request_window_close(shown().front()));
  ASSERT_TRUE(eventually([&] { return shown().empty() && notifications.received().size() == 1; }));
  notifications.click(notifications.received().front().id);
  EXPECT_TRUE(eventually([&] { return shown().size() == 1; }));
}

TEST_F(WindowEvents, QuitClosesWithoutTheNotice) {
  kill(program.process().pid(), SIGTERM);
  EXPECT_EQ(program.process().wait_exit(), 0);
  EXPECT_TRUE(notifications.received().empty());
}

}  // namespace
}  // namespace qv::test
