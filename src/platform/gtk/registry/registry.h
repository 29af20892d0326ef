// The platform's registry, beneath every room: the host's configuration and hooks, the GTK
// application, the windows by label, the event-loop thread and what the rooms agree on. It
// includes no room; the application at the platform's root fills it at start. GTK types allowed.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qv::platform::internal {

struct RegisteredWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

const Config& config();
const HostHooks& hooks();
GtkApplication* application();

// What the application hands the registry at start: the host's configuration and hooks, how it
// ends the program, and later the GTK application it makes.
void keep_host(const Config& config, HostHooks hooks);
void keep_quit(std::function<void(int code)> quit);
void keep_application(GtkApplication* app);
// Ends the program with `code` as the application does, without asking the host; request_exit
// asks first, and so does the last window's going.
void quit_with(int code);

RegisteredWindow* find_window(const std::string& label);
void register_window(RegisteredWindow window);
void forget_window(GtkWindow* window);

// The script world of the program's own scripts in the main window's pages, which no page
// script reaches.
inline constexpr const char* program_script_world = "qvhost";
// Has the engine run `source` at the start of each document of the pages `manager` serves, in
// `frames`, in the script world `world` (nullptr: the page's own).
void add_page_script(WebKitUserContentManager* manager, const std::string& source,
                     WebKitUserContentInjectedFrames frames, const char* world);
// Has `on_asked` answer, with a reply, the messages that scripts in the script world `world` post
// to the handler `name`.
void answer_page_messages(WebKitUserContentManager* manager, const char* name, const char* world,
                          GCallback on_asked);
// A name kept on a main-window download under this key replaces the one the engine suggests
// when the host is asked where to save it: a link's own name, or a saved picture's.
inline constexpr const char* download_name_key = "qv-download-link-name";

// Names the spell checker's folder, which the program sets for itself only
// (page_tools/spelling.cpp): the programs it starts for the user go without it.
inline constexpr const char* spell_checker_folder_variable = "ENCHANT_CONFIG_DIR";
// Turns off the engine's own watch over the system's free memory; see window/window.h.
inline constexpr const char* engine_memory_monitor_variable =
    "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";
// Gives a variable a value for this program, unless the user gave it one: a choice made for
// this program alone, which the programs it starts for the user go without. Before any thread.
void set_for_this_program(const char* name, const char* value);
// The variables set_for_this_program gave a value.
const std::vector<std::string>& variables_set_for_this_program();

// Runs fn on the event-loop thread (at once when already there).
void on_main_thread(std::function<void()> fn);

// The message of a GLib error, which it frees.
std::string take_error_text(GError* error);
std::optional<std::string> executable_path();
// The whole text of a file; nothing when it cannot be read.
std::optional<std::string> file_contents(const std::filesystem::path& path);

}  // namespace qv::platform::internal
