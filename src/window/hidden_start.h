// After a hidden start the tray icon is the only way back to the window. While no tray host
// shows it, the window waits minimised in the task bar instead, out of the user's way, and goes
// to the tray once a host appears (a panel that starts late at log-in), unless the user has
// taken the window up meanwhile.
#pragma once

#include <chrono>

namespace qv {

// How long a hidden start waits for a tray host before it shows the window minimised.
inline constexpr std::chrono::seconds tray_host_grace{10};

enum class HiddenStart {
  Waiting,    // hidden, the grace period running
  Minimized,  // shown minimised for want of a tray host
  Settled,    // the usual rules hold: a normal start, or the hidden start is over
};

enum class HiddenStartStep { None, ShowMinimized, Hide };

// The grace period is over.
HiddenStartStep when_grace_ends(HiddenStart& stage, bool tray_icon_shown);
// A tray host has taken the icon; `window_untouched`: the user has left the minimised window
// alone.
HiddenStartStep when_tray_icon_shown(HiddenStart& stage, bool window_untouched);

}  // namespace qv
