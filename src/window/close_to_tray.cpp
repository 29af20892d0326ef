#include "window/close_to_tray.h"

#include "window/main_window.h"
#include "window/main_window_texts.h"

namespace qv {
namespace {

void hide_to_tray(Shell& shell, const std::string& window_label) {
  platform::hide_window(window_label);
  if (!shell.notice_shown.exchange(true))
    platform::show_notification(std::string(background_notice_title),
                                std::string(background_notice_body));
}

// Returns true when the window stays: hidden while the tray can bring it back, else minimised,
// where the desktop keeps a way back to it. The notice names the tray, so only a hide shows it.
bool keep_running_on_close(Shell& shell, const std::string& window_label) {
  if (shell.quitting.load()) return false;
  if (platform::is_tray_icon_shown())
    hide_to_tray(shell, window_label);
  else
    platform::minimize_window(window_label);
  return true;
}

void open_pending_target(Shell& shell) {
  if (auto target = take_pending_target(shell, MonotonicClock::now())) open_in_main(*target);
}

}  // namespace

void mark_all_seen(Shell& shell) {
  if (auto view = shell.attention.all_seen()) platform::show_attention(*view);
}

bool handle_window_event(Shell& shell, const std::string& window_label,
                         platform::WindowEvent event) {
  switch (event) {
    case platform::WindowEvent::CloseRequested:
      return keep_running_on_close(shell, window_label);
    case platform::WindowEvent::FocusGained:
      mark_all_seen(shell);
      open_pending_target(shell);
      return false;
  }
  return false;
}

}  // namespace qv
