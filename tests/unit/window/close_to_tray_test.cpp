#include "window/close_to_tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "window/main_window_texts.h"

namespace qv {
namespace {

using platform::WindowEvent;
using test::PlatformCall;
using Calls = std::vector<PlatformCall>;

const std::string main_label(main_window_label);
const PlatformCall background_notice{
    "show_notification",
    {std::string(background_notice_title), std::string(background_notice_body)}};

using CloseToTray = test::PlatformTest;

TEST_F(CloseToTray, ClosingHidesToTheTrayAndSaysSoOnce) {
  Shell shell;
  fake.tray_icon_shown = true;
  EXPECT_TRUE(handle_window_event(shell, main_label, WindowEvent::CloseRequested));
  EXPECT_EQ(fake.actions(), (Calls{{"hide_window", {main_label}}, background_notice}));

  fake.calls.clear();
  EXPECT_TRUE(handle_window_event(shell, main_label, WindowEvent::CloseRequested));
  EXPECT_EQ(fake.actions(), (Calls{{"hide_window", {main_label}}}));
}

// Hidden without a tray icon, the window could not be brought back.
TEST_F(CloseToTray, WithoutATrayHostClosingMinimisesAndKeepsTheNoticeForTheTray) {
  Shell shell;
  EXPECT_TRUE(handle_window_event(shell, main_label, WindowEvent::CloseRequested));
  EXPECT_EQ(fake.actions(), (Calls{{"minimize_window", {main_label}}}));

  fake.calls.clear();
  fake.tray_icon_shown = true;
  EXPECT_TRUE(handle_window_event(shell, main_label, WindowEvent::CloseRequested));
  EXPECT_EQ(fake.actions(), (Calls{{"hide_window", {main_label}}, background_notice}));
}

TEST_F(CloseToTray, AfterTheUsersQuitTheWindowCloses) {
  Shell shell;
  shell.quitting = true;
  fake.tray_icon_shown = true;
  EXPECT_FALSE(handle_window_event(shell, main_label, WindowEvent::CloseRequested));
  EXPECT_EQ(fake.actions(), Calls{});
}

TEST_F(CloseToTray, ComingBackMarksEverythingSeenAndOpensTheLastNotificationsPage) {
  Shell shell;
  ASSERT_TRUE(shell.attention.event_notified(false));
  const std::string target = service_base_url().href() + "tenders/7";
  shell.pending_target.set(PendingTarget{target, MonotonicClock::now()});

  EXPECT_FALSE(handle_window_event(shell, main_label, WindowEvent::FocusGained));
  EXPECT_EQ(fake.actions(), (Calls{{"show_attention", {"0", "", ""}},
                                   {"navigate_window", {main_label, target}},
                                   {"present_window", {main_label}}}));

  // Nothing waits any more: the next focus changes nothing.
  fake.calls.clear();
  EXPECT_FALSE(handle_window_event(shell, main_label, WindowEvent::FocusGained));
  EXPECT_EQ(fake.actions(), Calls{});
}

}  // namespace
}  // namespace qv
