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

// The local front-end under our own scheme.
void register_local_content(WebKitWebContext* context);
// The command channel of one web view.
void attach_command_channel(WebKitUserContentManager* manager, const std::string& window_label);

// The mouse's back and forward buttons reach pages as the DOM's buttons 3 and 4.
void deliver_history_buttons(WebKitWebView* view);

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

// The message of a GLib error, which it frees.
std::string take_error_text(GError* error);

// Desktop-entry files.
std::string desktop_exec_argument(const std::string& argument);
std::optional<std::string> executable_path();

}  // namespace qv::platform::internal

namespace qv::platform::deep_links {
// Records the link a process was started for, before the setup hook runs.
void record_launch_arguments(const std::vector<std::string>& args);
// A second launch with a single link raises the new-link event with it.
void forward_second_launch(const std::vector<std::string>& args);
}  // namespace qv::platform::deep_links
