#include "window/close_to_tray.h"

#include "window/main_window.h"
#include "window/theme.h"

namespace qv {
namespace {

bool hide_instead_of_closing(Shell& shell, const std::string& window_label) {
  if (shell.quitting.load()) return false;
  platform::hide_window(window_label);
  if (!shell.notice_shown.exchange(true))
    platform::show_notification(std::string(background_notice_title),
                                std::string(background_notice_body));
  return true;
}

void open_pending_target(Shell& shell) {
  if (auto target = take_pending_target(shell, MonotonicClock::now())) open_in_main(*target);
}

}  // namespace

bool handle_window_event(Shell& shell, const std::string& window_label,
                         platform::WindowEvent event) {
  switch (event) {
    case platform::WindowEvent::CloseRequested:
      return hide_instead_of_closing(shell, window_label);
    case platform::WindowEvent::FocusGained:
      open_pending_target(shell);
      return false;
  }
  return false;
}

std::optional<std::filesystem::path> theme_file_path() {
  const auto dir = platform::app_config_dir();
  if (!dir) return std::nullopt;
  return *dir / theme_file_name;
}

void load_theme(Shell& shell) { shell.theme.set(read_theme_file(theme_file_path())); }

void remember_theme(Shell& shell, std::string_view text) {
  const std::string value = normalize_theme(text);
  platform::set_window_theme(std::string(main_window_label), window_theme(value));
  if (!shell.theme.set_if_changed(value)) return;
  if (const auto path = theme_file_path()) write_theme_file(*path, value);
}

}  // namespace qv
