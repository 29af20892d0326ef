// A stand-in for the platform (platform/platform.h) in unit tests of the host: it writes down
// every call with its arguments, answers what the test has set, and keeps what the host hands it
// to call later (the host's hooks, callbacks, the tray's handlers), so that the test can fire
// them as the platform would. It calls nothing back by itself.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace qv::test {

// One call: the function as platform.h names it inside `platform::` ("hide_window",
// "autostart::enable"), and its arguments as text (a flag as "true" or "false", a duration in
// milliseconds as "250 ms", a theme as its enumerator's name).
struct PlatformCall {
  std::string function;
  std::vector<std::string> arguments;
  bool operator==(const PlatformCall&) const = default;
};
void PrintTo(const PlatformCall& call, std::ostream* out);

struct FakePlatform {
  // What the queries and the calls that can fail answer. By default nothing is there: no window,
  // no tray host, no folders, no program file; whatever is asked for succeeds.
  int application_exit_code = 0;
  std::optional<std::string> main_window_error;
  std::optional<bool> window_visible;
  std::optional<bool> window_focused;
  std::optional<bool> window_untouched;
  bool paths_have_uris = true;  // file_uri answers "file://" and the path
  std::string partial_download_suffix = ".wkdownload";
  std::optional<std::filesystem::path> user_downloads_dir;
  std::optional<std::filesystem::path> home_dir;
  std::optional<std::filesystem::path> app_config_dir;
  // Autostart's query, and whether enable and disable take effect (the query then answers the
  // new state) or fail (it answers as before).
  std::optional<bool> autostart_enabled = false;
  bool autostart_changes = true;
  std::optional<std::string> tray_error;
  bool tray_icon_shown = false;
  std::optional<std::string> link_registration_error;
  std::vector<std::string> current_links;
  std::optional<std::filesystem::path> program_file;
  bool can_replace = true;
  std::string previous_program_suffix = ".previous";  // kept_previous_program: the program's path
  std::optional<platform::updates::Swap> half_done_update;
  std::optional<std::string> settle_error;
  bool handing_over = false;
  std::optional<std::string> install_error;

  // What the host handed over, each in the order it came.
  struct Later {
    std::chrono::milliseconds delay;
    std::function<void()> run;
  };
  struct AskedQuestion {
    platform::Question question;
    std::function<void(bool agreed)> answer;
  };
  std::optional<platform::HostHooks> hooks;                                 // run_application
  std::optional<platform::MainWindowSpec> main_window;                      // create_main_window
  std::optional<platform::TraySpec> tray;                                   // create_tray
  std::vector<Later> later;                                                 // run_later
  std::vector<std::function<void(const std::string& error)>> open_answers;  // open_with_system
  std::vector<std::function<void(const std::string& error)>> file_manager_answers;
  std::vector<std::function<void()>> notification_actions;  // show_notification_with_action
  std::vector<AskedQuestion> questions;                     // ask_user
  std::function<void(const std::vector<std::string>& urls)> link_listener;  // deep_links::listen
  std::vector<std::function<void(std::string body, std::string error)>> fetch_answers;
  std::vector<std::function<void(std::filesystem::path package, std::string error)>>
      package_answers;
  std::vector<std::function<void(platform::updates::ProgramAnswer)>> program_answers;
  std::vector<std::function<void(std::string error)>> restart_failures;

  // Every call, in order.
  std::vector<PlatformCall> calls;
  // The calls without the queries (is_window_visible, app_config_dir, autostart::is_enabled...):
  // what the host made the platform do.
  std::vector<PlatformCall> actions() const;
  // The arguments of each call of one function, in order.
  std::vector<std::vector<std::string>> arguments_of(std::string_view function) const;
};

// The test program's one fake.
FakePlatform& fake_platform();
// A fresh fake: the answers at their defaults, nothing recorded or kept.
void reset_fake_platform();
// Held by every platform function while it runs: a test whose code calls the platform from other
// threads reads the fake under it.
std::unique_lock<std::mutex> lock_fake_platform();

// A test of the host's glue, on a fresh fake.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_fake_platform(); }
  FakePlatform& fake = fake_platform();
};

}  // namespace qv::test
