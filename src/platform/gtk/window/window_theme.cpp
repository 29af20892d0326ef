#include "platform/gtk/window/window_theme.h"

#include <optional>

#include "platform/gtk/desktop/desktop.h"
#include "platform/gtk/registry/registry.h"

namespace qv::platform {
namespace {

struct ThemeChoice {
  WindowTheme window = WindowTheme::FollowSystem;
  internal::ColorScheme desktop = internal::ColorScheme::NoPreference;
  std::optional<bool> applied;  // the dark-variant switch as last set; nullopt: GTK's own
};

ThemeChoice& theme_choice() {
  static ThemeChoice instance;
  return instance;
}

// Whether the dark variant is wanted; nullopt leaves it to GTK's own setting.
std::optional<bool> wants_dark_variant(const ThemeChoice& choice) {
  using internal::ColorScheme;
  if (choice.window != WindowTheme::FollowSystem) return choice.window == WindowTheme::Dark;
  if (choice.desktop == ColorScheme::NoPreference) return std::nullopt;
  return choice.desktop == ColorScheme::PreferDark;
}

// GTK 3 has one dark-variant switch for the whole program; it is also what the web
// view reports to pages as the preferred colour scheme. Every write to it reloads the whole
// theme and restyles the window, 10 ms or more, even with the same value: the cabinet reports
// its theme on each load, while its page loads, and the start applies the remembered one.
void apply_theme_choice() {
  ThemeChoice& choice = theme_choice();
  const auto dark = wants_dark_variant(choice);
  if (dark == choice.applied) return;
  choice.applied = dark;
  GtkSettings* settings = gtk_settings_get_default();
  if (dark)
    g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(*dark), nullptr);
  else
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
}

void on_desktop_color_scheme(internal::ColorScheme scheme) {
  theme_choice().desktop = scheme;
  apply_theme_choice();
}

}  // namespace

void internal::follow_desktop_color_scheme() {
  internal::watch_desktop_color_scheme(on_desktop_color_scheme);
}

void set_window_theme(const std::string& label, WindowTheme theme) {
  internal::on_main_thread([label, theme] {
    if (!internal::find_window(label)) return;
    theme_choice().window = theme;
    apply_theme_choice();
  });
}

}  // namespace qv::platform
