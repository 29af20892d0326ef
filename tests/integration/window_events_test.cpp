// Closing keeps the program: hidden to the tray with a one-time notice while a tray host shows
// the icon, minimised while none does; quitting closes without a notice.
#include <gtest/gtest.h>

#include <csignal>

#include "harness.h"
#include "notification_server.h"
#include "tray_host.h"
#include "x11_window.h"

namespace qv::test {
namespace {

const std::string notice_title = "Кворвейн працює у фоні";
const std::string notice_body =
    "Сповіщення про тендери надходитимуть далі. Вийти — через значок у треї.";

class WindowEvents : public ::testing::Test {
 protected:
  std::vector<std::string> shown() const { return visible_windows_named(display_name); }

  NotificationServer notifications;
  TempHome home;
  DemoService service{home.path() / "service.log"};
};

// As on most desktops: a tray host shows the icon.
class WithATray : public WindowEvents {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tray.wait_for_item(deadline_in(20s)));
    ASSERT_TRUE(eventually([&] { return !shown().empty(); }));
  }

  TrayHost tray;
  Program program{home};
};

TEST_F(WithATray, FirstCloseHidesWithTheNoticeLaterClosesOnlyHide) {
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

TEST_F(WithATray, ClickingTheNoticeBringsTheWindowBack) {
  ASSERT_TRUE(request_window_close(shown().front()));
  ASSERT_TRUE(eventually([&] { return shown().empty() && notifications.received().size() == 1; }));
  notifications.click(notifications.received().front().id);
  EXPECT_TRUE(eventually([&] { return shown().size() == 1; }));
}

TEST_F(WithATray, ASlowNotificationServerNeitherHoldsUpTheCloseNorLosesTheClick) {
  notifications.hold_replies();
  ASSERT_TRUE(request_window_close(shown().front()));
  // The window is gone while the server still sits on the notice; a program that waited for
  // the answer would have given up on it by then, and with it on the notice's id.
  ASSERT_TRUE(eventually([&] { return shown().empty() && notifications.received().size() == 1; }));
  notifications.answer_held();
  notifications.click(notifications.received().front().id);
  EXPECT_TRUE(eventually([&] { return shown().size() == 1; }));
}

TEST_F(WithATray, AClickOnAClosedNoticeIsNotOurs) {
  ASSERT_TRUE(request_window_close(shown().front()));
  ASSERT_TRUE(eventually([&] { return shown().empty() && notifications.received().size() == 1; }));
  // Once closed, the server may give the id to another program's notification.
  const unsigned id = notifications.received().front().id;
  notifications.close(id);
  notifications.click(id);
  ASSERT_TRUE(notifications.round_trip_to(tray.registered_items().back()));
  EXPECT_TRUE(shown().empty());
}

TEST_F(WithATray, QuitClosesWithoutTheNotice) {
  kill(program.process().pid(), SIGTERM);
  EXPECT_EQ(program.process().wait_exit(), 0);
  EXPECT_TRUE(notifications.received().empty());
}

TEST_F(WindowEvents, WithoutATrayACloseMinimisesUntilAHostShowsTheIcon) {
  MinimizingWindowManager window_manager;
  Program program{home};
  ASSERT_TRUE(eventually([&] { return shown().size() == 1; }));
  const std::string window = shown().front();
  ASSERT_TRUE(request_window_close(window));
  EXPECT_TRUE(eventually([&] { return window_manager.minimized() == std::vector{window}; }));
  EXPECT_TRUE(eventually([&] { return shown().empty(); }));
  EXPECT_TRUE(program.process().running());

  TrayHost tray;
  ASSERT_TRUE(tray.wait_for_item(deadline_in(20s)));
  EXPECT_EQ(Program::launch_again(home), 0);
  ASSERT_TRUE(eventually([&] { return shown() == std::vector{window}; }));
  EXPECT_TRUE(notifications.received().empty()) << "the notice points at a tray there was not";

  ASSERT_TRUE(request_window_close(window));
  ASSERT_TRUE(eventually([&] { return shown().empty() && notifications.received().size() == 1; }));
  EXPECT_EQ(notifications.received().front().body, notice_body);
  EXPECT_EQ(window_manager.minimized().size(), 1u) << "with the icon shown, a close hides";
}

// Without a tray host the tray's "Вийти" is out of reach: Ctrl+Q in the window quits instead,
// and a hidden start ends with the window minimised rather than nowhere.
TEST_F(WindowEvents, WithoutATrayAHiddenStartEndsMinimisedAndCtrlQQuits) {
  MinimizingWindowManager window_manager;
  Program program{home, {"--hidden"}};
  ASSERT_TRUE(service.wait_for("/tenders"));
  ASSERT_TRUE(eventually([&] { return window_manager.minimized().size() == 1; }, 30s));
  const std::string window = window_manager.minimized().front();
  run_tool({"xdotool", "windowmap", "--sync", window});
  run_tool({"xdotool", "windowfocus", "--sync", window});
  run_tool({"xdotool", "key", "--window", window, "ctrl+q"});
  EXPECT_EQ(program.process().wait_exit(30s), 0);
}

// A panel that starts late at log-in: after a hidden start the window waits minimised without
// taking the focus, and goes to the tray once a tray host appears, unless the user has taken it
// up meanwhile.
class LateTrayHost : public WindowEvents {
 protected:
  // On a display without a window manager the window under the pointer has the keyboard; the
  // pointer stays clear of where the window appears, as a user's would be elsewhere.
  LateTrayHost() { run_tool({"xdotool", "mousemove", "1599", "999"}); }

  // Waits for the tray host to take the icon and for the program to have heard so: the host's
  // question comes after its answer to the icon.
  static void appear(TrayHost& tray) {
    ASSERT_TRUE(tray.wait_for_item(deadline_in(20s)));
    ASSERT_TRUE(tray.string_property("Id"));
  }
};

TEST_F(LateTrayHost, TheWindowWaitsMinimisedThenGoesToTheTray) {
  MinimizingWindowManager window_manager;
  Program program{home, {"--hidden"}};
  ASSERT_TRUE(eventually([&] { return window_manager.minimized().size() == 1; }, 30s));
  const std::string window = window_manager.minimized().front();
  EXPECT_EQ(window_user_time(window), 0u) << "a window manager would give it the focus";
  EXPECT_NE(focused_window(), window);

  TrayHost tray;
  appear(tray);
  EXPECT_TRUE(eventually([&] { return window_manager.withdrawn() == std::vector{window}; }));
  EXPECT_TRUE(shown().empty());
  ASSERT_TRUE(tray.activate());
  EXPECT_TRUE(eventually([&] { return shown() == std::vector{window}; }));
}

TEST_F(LateTrayHost, AWindowTheUserTookUpStays) {
  struct Case {
    const char* touch;
    bool minimising_manager;
    std::vector<std::string> command;  // the window's id is added at the end
  };
  const Case cases[] = {
      {"restored from the task bar", true, {"xdotool", "windowmap", "--sync"}},
      // Where nothing minimises it, the window stays on the screen, and the user clicks into it.
      {"given the focus", false, {"xdotool", "windowfocus", "--sync"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.touch);
    std::optional<MinimizingWindowManager> window_manager;
    if (c.minimising_manager) window_manager.emplace();
    Program program{home, {"--hidden"}};
    ASSERT_TRUE(eventually(
        [&] {
          return window_manager ? window_manager->minimized().size() == 1 : shown().size() == 1;
        },
        30s));
    const std::string window =
        window_manager ? window_manager->minimized().front() : shown().front();
    std::vector<std::string> command = c.command;
    command.push_back(window);
    ASSERT_EQ(run_tool(command), 0);

    TrayHost tray;
    appear(tray);
    EXPECT_EQ(shown(), std::vector{window});
    if (window_manager) {
      EXPECT_TRUE(window_manager->withdrawn().empty());
    }
  }
}

TEST_F(WithATray, CtrlQLeavesTheKeysToThePage) {
  ASSERT_TRUE(eventually([&] { return shown().size() == 1; }));
  const std::string window = shown().front();
  run_tool({"xdotool", "windowfocus", "--sync", window});
  run_tool({"xdotool", "key", "--window", window, "ctrl+q"});
  ASSERT_TRUE(notifications.round_trip_to(tray.registered_items().back()));
  EXPECT_TRUE(program.process().running());
}

}  // namespace
}  // namespace qv::test
