// Shared between the files of the main window's room only.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/shell_internal.h"
#include "platform/gtk/window/window.h"

namespace qv::platform::internal {

// The local front-end under our own scheme; `config` must outlive the context.
void register_local_content(WebKitWebContext* context, const Config& config);
// The command channel of one web view: the calls its pages send through the web process's
// extension, which `load_navigation_guard` gave the channel script.
void attach_command_channel(WebKitWebView* view, const std::string& window_label);

// Hands the main window's downloads on the context to the host's download hooks.
void watch_downloads(WebKitWebContext* context);
// The main window's download links that the user clicked go to the shell, which downloads each
// one; `host_world` is the script world of the program's own scripts.
void take_download_links(WebKitUserContentManager* manager, const char* host_world);
// A picture alone on the clipboard reaches the page's paste event as a file, on the user's paste.
void hand_pasted_images_to_pages(WebKitUserContentManager* manager, const char* host_world);
// The mouse's back and forward buttons reach pages as the DOM's buttons 3 and 4.
void deliver_history_buttons(WebKitWebView* view);
// The main window's top-level navigations, new-window requests and loads go to the host.
// Connected after the refusal of our local content, which then decides first.
void attach_main_navigation(WebKitWebView* view);
// Whether the user's gesture started the latest navigation decided for the address: the guard's
// report and a failed load come later and name only the address.
bool navigation_started_by_gesture(const char* uri);
// The recovery's word on the main window's load under way: it failed before any of it showed,
// so it shows no page, whatever loads or shows instead.
void note_main_load_failed();
// Has the engine load the web process's navigation guard, which also carries the command
// channel's calls; before any web process starts.
void load_navigation_guard(WebKitWebContext* context);

// Where a guard was written, or why it could not be.
struct GuardPlacement {
  std::optional<std::filesystem::path> folder;  // holds the guard and nothing else
  std::optional<std::string> problem;
};
// Writes the guard into a folder of its own under `root`, named after its content, unless it is
// there already; both folders are the user's alone.
GuardPlacement place_navigation_guard(const std::filesystem::path& root, std::string_view guard);
// The same under the first of `roots` that takes it; the problems of all when none does.
GuardPlacement place_navigation_guard_in(const std::vector<std::filesystem::path>& roots,
                                         std::string_view guard);
// The program's own guard, written where the engine may load it; nullopt after saying why not.
std::optional<std::filesystem::path> write_navigation_guard();
// Removes the guards other builds of the program wrote beside `kept`.
void clear_other_navigation_guards(const std::filesystem::path& kept);

// How a trial run of the sandbox ended.
struct SandboxTrial {
  bool answered = true;  // false: it had not ended by the deadline below and was stopped
  int exit_code = 0;     // 128 + the signal's number when a signal ended it, as shells say
  std::string errors;    // what it wrote to its standard error
};
inline constexpr std::chrono::seconds sandbox_trial_deadline{3};
// What decides whether the engine's web process sandbox can start on this machine.
struct SandboxFacts {
  bool has_bubblewrap = false;
  bool has_dbus_proxy = false;
  SandboxTrial trial;  // run only where both helpers are there
};
// Why the sandbox cannot start; nullopt when it can.
std::optional<std::string> sandbox_obstacle(const SandboxFacts& facts);
SandboxFacts read_sandbox_facts();
// Before any web process starts: the sandbox on where it can start, else one warning line.
void confine_web_content(WebKitWebContext* context);
// Every permission a page asks for is refused, and queries answer that it is denied.
void refuse_permission_requests(WebKitWebView* view);

void restore_window_state(const std::string& label, GtkWindow* window);
void track_window_state(const std::string& label, GtkWindow* window);

struct LocalResponse {
  std::string body;
  std::string content_type;
  std::string policy;  // Content-Security-Policy, with this response's style nonce
};
// What the local front-end answers for a path such as "/index.html"; nullopt: not found.
std::optional<LocalResponse> local_response(const Config& config, std::string_view path);

// Decompressed embedded front-end file, or nullopt.
std::optional<std::string> local_file(std::string_view key);

// Whether the folder of GPU devices (/dev/dri) holds a render node this process may open.
bool has_usable_render_node(const std::filesystem::path& dri_folder);

}  // namespace qv::platform::internal
