#include "window/close_to_tray.h"

#include "window/main_window.h"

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

}  // namespace qv
