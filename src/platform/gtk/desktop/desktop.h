// The desktop's room: what the program asks of the desktop (notifications, the file manager,
// default handlers, log-in start, link-handler entries, the colour-scheme portal, XDG folders).
// What the rest of the platform may ask of it.
#pragma once

#include <glib.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv::platform::internal {

// The desktop's colour-scheme preference, numbered as the settings portal publishes it.
enum class ColorScheme : guint32 { NoPreference = 0, PreferDark = 1, PreferLight = 2 };
// Reads the preference without blocking and reports it on the event loop, then every change.
// Nothing is reported while no settings portal answers.
void watch_desktop_color_scheme(std::function<void(ColorScheme)> changed);

// What the desktop's file chooser is asked for. `parent_window` names the window it belongs to
// as portals name windows ("x11:" and the window's number in hex), or is empty; `filter`, the
// caller's, is the one file filter offered, as GTK writes it for portals, or nullptr.
struct PortalFileRequest {
  std::string parent_window;
  std::string title;
  bool multiple = false;
  GVariant* filter = nullptr;
};
// The paths the user chose (none when they cancelled), on the event loop; nullopt when the
// desktop has no portal file chooser to ask.
using PortalChoiceDone = std::function<void(std::optional<std::vector<std::string>> chosen)>;
// Opens the desktop's file chooser through its portal, without waiting for the user.
void choose_files_in_portal(const PortalFileRequest& request, PortalChoiceDone done);

// The application's own folder under a per-user base folder; nullopt without a base.
std::optional<std::filesystem::path> app_folder(const char* base);

// What the machine's sleep and shutdown ask of the program, on the event loop.
struct SleepAndShutdownHooks {
  std::function<void()> going;  // the machine sleeps or shuts down in a moment
  std::function<void()> woke;   // it is back from sleep
};
// Holds sleep and shutdown back (logind's delay inhibitor) until `going` has run, where the
// system bus has logind; nothing where it has not.
void watch_sleep_and_shutdown(SleepAndShutdownHooks hooks);
// Reports, on the event loop, each time the desktop's network monitor says the network has come
// back after it was gone.
void watch_network_return(std::function<void()> back);

}  // namespace qv::platform::internal

namespace qv::platform::deep_links {
// Records the link a process was started for, before the setup hook runs.
void record_launch_arguments(const std::vector<std::string>& args);
// A second launch with a single link raises the new-link event with it.
void forward_second_launch(const std::vector<std::string>& args);
}  // namespace qv::platform::deep_links
