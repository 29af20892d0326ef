// The Linux window shell's application: one instance per session, the command line and a
// second launch, start-up and exit, and the state the rooms share. The rooms around it:
// window/ (the main window and its web view), tray/ (the notification-area item and the
// launcher entry), desktop/ (what the program asks of the desktop), updates/ (installing and
// restarting into an update), and web_extension/, which the engine loads into web processes.
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "platform/gtk/desktop/desktop.h"
#include "platform/gtk/shell_internal.h"
#include "platform/gtk/updates/updates.h"
#include "platform/gtk/window/window.h"

namespace qv::platform {
namespace internal {
namespace {

struct AppState {
  const Config* config = nullptr;
  HostHooks hooks;
  GtkApplication* app = nullptr;
  std::vector<ShellWindow> windows;
  std::vector<std::string> variables_set;  // by set_for_this_program
  int exit_code = 0;
};

AppState& state() {
  static AppState instance;
  return instance;
}

void quit_with(int code) {
  save_window_states();
  state().exit_code = code;
  g_application_quit(G_APPLICATION(state().app));
}

gboolean on_termination_signal(gpointer) {
  state().hooks.quit();
  return G_SOURCE_CONTINUE;
}

// However the loop was ended (our own quit, or the session manager's end of the session, which
// GTK carries out by itself), nothing the user did is lost.
void on_shutdown(GApplication*, gpointer) {
  save_window_states();
  if (state().hooks.ending) state().hooks.ending();
}

void on_session_ending(GtkApplication*, gpointer) { save_window_states(); }

void network_may_be_back() { state().hooks.network_may_be_back(); }

// The session's end, a suspended lid or a shutdown may come without any quit.
void keep_state_through_session_end(GApplication* app) {
  g_signal_connect(app, "query-end", G_CALLBACK(on_session_ending), nullptr);
  g_signal_connect(app, "shutdown", G_CALLBACK(on_shutdown), nullptr);
  watch_sleep_and_shutdown({.going = save_window_states, .woke = network_may_be_back});
}

void on_startup(GApplication* app, gpointer) {
  // The program lives on in the tray when its window goes; only an explicit exit ends it.
  g_application_hold(app);
  // A session that ends asks politely first: save the window state like a quit from the tray.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(signal, on_termination_signal, nullptr);
  keep_state_through_session_end(app);
  watch_network_return(network_may_be_back);
  start_sandbox_trial();
  keep_profile_private();
  if (const auto error = state().hooks.setup()) {
    std::fprintf(stderr, "quorvane: running the application failed: %s\n", error->c_str());
    state().exit_code = 1;
    g_application_quit(app);
  }
}

std::vector<std::string> command_line_arguments(GApplicationCommandLine* command_line) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  return args;
}

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer) {
  if (g_application_command_line_get_is_remote(command_line)) {
    const char* cwd = g_application_command_line_get_cwd(command_line);
    const auto args = command_line_arguments(command_line);
    deep_links::forward_second_launch(args);
    state().hooks.second_instance(args, cwd ? cwd : "");
  }
  return 0;
}

}  // namespace

std::string take_error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

std::optional<std::string> executable_path() {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) return std::nullopt;
  // Once an update has been renamed over the program's name, the kernel calls the running file
  // deleted, and still does after the previous program is put back under that name.
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

const Config& config() { return *state().config; }
const HostHooks& hooks() { return state().hooks; }
GtkApplication* application() { return state().app; }

ShellWindow* find_window(const std::string& label) {
  for (ShellWindow& w : state().windows)
    if (w.label == label) return &w;
  return nullptr;
}

void register_window(ShellWindow window) { state().windows.push_back(std::move(window)); }

void forget_window(GtkWindow* window) {
  auto& windows = state().windows;
  std::erase_if(windows, [&](const ShellWindow& w) { return w.window == window; });
  // The shell's own exit request when the last window has gone; the host may refuse it.
  if (windows.empty() && !state().hooks.exit_requested(std::nullopt)) quit_with(0);
}

void set_for_this_program(const char* name, const char* value) {
  if (g_getenv(name)) return;
  g_setenv(name, value, TRUE);
  state().variables_set.emplace_back(name);
}

const std::vector<std::string>& variables_set_for_this_program() { return state().variables_set; }

void on_main_thread(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace internal

int run_application(const Config& config, int argc, char** argv, HostHooks hooks) {
  internal::watch_engine_failures();
  internal::choose_renderer();
  internal::stop_engine_memory_monitor();
  updates::internal::take_health_channel();
  auto& s = internal::state();
  s.config = &config;
  s.hooks = std::move(hooks);
  internal::give_spell_checker_own_folder();
  deep_links::record_launch_arguments(std::vector<std::string>(argv, argv + argc));
  s.app = gtk_application_new(config.identity.app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_set_application_name(config.identity.display_name.c_str());
  // Takes part in the session manager's end of the session (its query-end), where there is one.
  g_object_set(s.app, "register-session", TRUE, nullptr);
  g_signal_connect(s.app, "startup", G_CALLBACK(internal::on_startup), nullptr);
  g_signal_connect(s.app, "command-line", G_CALLBACK(internal::on_command_line), nullptr);
  updates::internal::report_health_when_ready(G_APPLICATION(s.app));
  const int status = g_application_run(G_APPLICATION(s.app), argc, argv);
  g_object_unref(s.app);
  return status != 0 ? status : s.exit_code;
}

void request_exit(int code) {
  internal::on_main_thread([code] {
    if (!internal::hooks().exit_requested(code)) internal::quit_with(code);
  });
}

}  // namespace qv::platform
