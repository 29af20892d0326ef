// The application at the platform's root: what every room of the window shell may use. The
// rooms' own seams are window/window.h, tray/tray.h and desktop/desktop.h; GTK types allowed.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// Names the spell checker's folder, which the program sets for itself only (window/spelling.cpp):
// the programs it starts for the user go without it.
inline constexpr const char* spell_checker_folder_variable = "ENCHANT_CONFIG_DIR";
// Turns off the engine's own watch over the system's free memory; see window.h.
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

}  // namespace qv::platform::internal
