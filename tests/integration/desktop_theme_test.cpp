// The theme "system" follows the desktop's colour scheme as the settings portal publishes it,
// and GTK's own setting where the portal has none; a chosen theme overrides both. The window
// shows its variant to the window manager, and the start page's offline view shows the page's.
#include <gtest/gtest.h>

#include <fstream>

#include "harness.h"
#include "settings_portal.h"
#include "x11_window.h"

namespace qv::test {
namespace {

enum class Look { Light, Dark };

std::optional<Look> look_of(const std::string& window) {
  const bool dark_window = window_string_property(window, "_GTK_THEME_VARIANT") == "dark";
  const auto background = window_pixel(window, 5, 5);
  if (dark_window && background == 0x0e131a) return Look::Dark;
  if (!dark_window && background == 0xf4f6fa) return Look::Light;
  return std::nullopt;  // still loading, or window and page disagree
}

void use_gtk_dark_setting(const TempHome& home) {
  std::filesystem::create_directories(home.config_dir() / "gtk-3.0");
  std::ofstream(home.config_dir() / "gtk-3.0" / "settings.ini")
      << "[Settings]\ngtk-application-prefer-dark-theme=1\n";
}

void store_theme(const TempHome& home, const std::string& theme) {
  std::filesystem::create_directories(home.app_config_dir());
  std::ofstream(home.app_config_dir() / "theme.txt") << theme;
}

class DesktopTheme : public ::testing::Test {
 protected:
  // The program's window, once it shows the start page's offline view.
  std::string window_of_started_program() {
    std::string window;
    eventually([&] {
      const auto windows = visible_windows_named(display_name);
      if (!windows.empty()) window = windows.front();
      return !window.empty() && dead.connections() >= 1;
    });
    return window;
  }

  // Once the portal, if any, has been read: a look from before then proves nothing.
  static bool eventually_looks(const std::string& window, Look look, const SettingsPortal* portal) {
    return eventually([&] { return (!portal || portal->reads() > 0) && look_of(window) == look; });
  }

  DeadService dead;  // the start page stays on its offline view
};

TEST_F(DesktopTheme, TheStartFollowsTheDesktopUnlessAThemeIsChosen) {
  using Version = SettingsPortal::Version;
  struct Case {
    const char* name;
    std::optional<Version> portal;
    ColorScheme scheme;
    bool gtk_dark;
    std::optional<std::string> stored;
    Look expected;
  };
  const auto dark = ColorScheme::PreferDark, light = ColorScheme::PreferLight;
  const auto no_preference = ColorScheme::NoPreference;
  const Case cases[] = {
      {"dark desktop", Version::Current, dark, false, {}, Look::Dark},
      {"dark desktop, portal before ReadOne", Version::BeforeReadOne, dark, false, {}, Look::Dark},
      {"light desktop, GTK set to dark", Version::Current, light, true, {}, Look::Light},
      {"no preference, GTK set to dark", Version::Current, no_preference, true, {}, Look::Dark},
      {"no portal, GTK set to dark", {}, no_preference, true, {}, Look::Dark},
      {"light chosen, dark desktop", Version::Current, dark, false, "light", Look::Light},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SettingsPortal> portal;
    if (c.portal) portal.emplace(c.scheme, *c.portal);
    TempHome home;
    if (c.gtk_dark) use_gtk_dark_setting(home);
    if (c.stored) store_theme(home, *c.stored);
    Program program(home);
    const std::string window = window_of_started_program();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(eventually_looks(window, c.expected, portal ? &*portal : nullptr));
  }
}

TEST_F(DesktopTheme, SystemFollowsTheDesktopWhileRunning) {
  SettingsPortal portal(ColorScheme::PreferDark);
  TempHome home;
  Program program(home);
  const std::string window = window_of_started_program();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(eventually_looks(window, Look::Dark, &portal));
  const std::pair<ColorScheme, Look> changes[] = {
      {ColorScheme::PreferLight, Look::Light},
      {ColorScheme::PreferDark, Look::Dark},
      {ColorScheme::NoPreference, Look::Light},  // GTK's own setting
  };
  for (const auto& [scheme, look] : changes) {
    SCOPED_TRACE(static_cast<int>(scheme));
    portal.set(scheme);
    EXPECT_TRUE(eventually_looks(window, look, &portal));
  }
}

TEST_F(DesktopTheme, APortalThatStartsLaterIsRead) {
  TempHome home;
  Program program(home);
  const std::string window = window_of_started_program();
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(eventually([&] { return look_of(window) == Look::Light; }));
  SettingsPortal portal(ColorScheme::PreferDark);
  EXPECT_TRUE(eventually_looks(window, Look::Dark, &portal));
}

TEST_F(DesktopTheme, ASlowPortalHoldsNothingUp) {
  SettingsPortal portal(ColorScheme::PreferDark);
  portal.hold_replies();
  TempHome home;
  Program program(home);
  // The start page shows, in GTK's own light theme, while the portal sits on the read.
  const std::string window = window_of_started_program();
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(eventually([&] { return look_of(window) == Look::Light; }));
  portal.answer_held();
  EXPECT_TRUE(eventually_looks(window, Look::Dark, &portal));
}

}  // namespace
}  // namespace qv::test
