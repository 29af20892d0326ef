// Shared between the files of the window shell; GTK types allowed here.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/platform.h"

namespace qv::platform::internal {

struct ShellWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

const Config& config();
const HostHooks& hooks();
GtkApplication* application();

ShellWindow* find_window(const std::string& label);
void register_window(ShellWindow window);
void forget_window(GtkWindow* window);

// Runs fn on the event-loop thread (at once when already there).
void on_main_thread(std::function<void()> fn);

// The local front-end under our own scheme; `config` must outlive the context.
void register_local_content(WebKitWebContext* context, const Config& config);
// The command channel of one web view.
void attach_command_channel(WebKitUserContentManager* manager, const std::string& window_label);

// The desktop's colour-scheme preference, numbered as the settings portal publishes it.
enum class ColorScheme : guint32 { NoPreference = 0, PreferDark = 1, PreferLight = 2 };
// Reads the preference without blocking and reports it on the event loop, then every change.
// Nothing is reported while no settings portal answers.
void watch_desktop_color_scheme(std::function<void(ColorScheme)> changed);
// Hands the main window's downloads on the context to the host's download hooks.
void watch_downloads(WebKitWebContext* context);
// The main window's download links that the user clicked go to the shell, which downloads each
// one; `host_world` is the script world of the program's own scripts.
void take_download_links(WebKitUserContentManager* manager, const char* host_world);
// The mouse's back and forward buttons reach pages as the DOM's buttons 3 and 4.
void deliver_history_buttons(WebKitWebView* view);
// The main window's top-level navigations, new-window requests, loads and failed loads go to the
// host.
// Connected after the refusal of our local content, which then decides first.
void attach_main_navigation(WebKitWebView* view);
// Has the engine load the web process's navigation guard; before any web process starts.
void load_navigation_guard(WebKitWebContext* context);

// What decides whether the engine's web process sandbox can start on this machine.
struct SandboxFacts {
  bool has_bubblewrap = false;
  bool has_dbus_proxy = false;
  bool privileged = false;  // root, or a setuid bubblewrap: no user namespaces needed
  std::optional<long> max_user_namespaces;
  std::optional<long> unprivileged_userns_clone;  // Debian's older switch, where the kernel has it
};
// Why the sandbox cannot start; nullopt when it can.
std::optional<std::string> sandbox_obstacle(const SandboxFacts& facts);
SandboxFacts read_sandbox_facts();
// Before any web process starts: the sandbox on where it can start, else one warning line.
void confine_web_content(WebKitWebContext* context);
// Every permission a page asks for is refused, and queries answer that it is denied.
void refuse_permission_requests(WebKitWebView* view);
// Before the engine starts: the profile's folders (configuration, data, cache) are the user's
// alone, so what the program and its engine keep in them is.
void keep_profile_private();

// Window geometry kept across runs.
void restore_window_state(const std::string& label, GtkWindow* window);
void track_window_state(const std::string& label, GtkWindow* window);
void save_window_states();

struct LocalResponse {
  std::string body;
  std::string content_type;
  std::string policy;  // Content-Security-Policy, with this response's style nonce
};
// What the local front-end answers for a path such as "/index.html"; nullopt: not found.
std::optional<LocalResponse> local_response(const Config& config, std::string_view path);

// Decompressed embedded front-end file, or nullopt.
std::optional<std::string> local_file(std::string_view key);

// The application's own folder under a per-user base folder; nullopt without a base.
std::optional<std::filesystem::path> app_folder(const char* base);

// Whether the folder of GPU devices (/dev/dri) holds a render node this process may open.
bool has_usable_render_node(const std::filesystem::path& dri_folder);
// Picks the engine's renderer for this machine; before any web view or thread exists.
void choose_renderer();

// The message of a GLib error, which it frees.
std::string take_error_text(GError* error);

// Desktop entries that start the program: its names and the command line, the program's path
// followed by `arguments` (already in Exec syntax). Callers add their own keys, then
// desktop_entry_text writes the file's text and frees it.
GKeyFile* new_desktop_entry(const Identity& identity, const std::string& executable,
                            const std::string& arguments);
std::string desktop_entry_text(GKeyFile* entry);
std::optional<std::string> executable_path();

}  // namespace qv::platform::internal

namespace qv::platform::deep_links {
// Records the link a process was started for, before the setup hook runs.
void record_launch_arguments(const std::vector<std::string>& args);
// A second launch with a single link raises the new-link event with it.
void forward_second_launch(const std::vector<std::string>& args);
// The desktop entry that makes the program the handler of the schemes.
std::string handler_entry_text(const Identity& identity, const std::string& executable,
                               const std::vector<std::string>& schemes);
}  // namespace qv::platform::deep_links

namespace qv::platform::autostart {
// The entry that starts the program hidden at log-in.
std::string entry_text(const Identity& identity, const std::string& executable);
}  // namespace qv::platform::autostart
