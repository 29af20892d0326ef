// The Linux platform's application, above its rooms: one instance per session, the command line
// and a second launch, start-up and exit, and the order in which the rooms start. Beneath the
// rooms, registry/ holds what they share; the rooms are window/ (the main window and its
// operations), page_tools/ (the window's tools for the page it shows), navigation/ (the main
// window's navigation hooks and the guard's file), engine/ (the engine's failures, the pages it
// loses, its sandbox and renderer), tray/ (the notification-area item and the launcher entry),
// desktop/ (what the program asks of the desktop), updates/ (installing and restarting into an
// update), and web_extension/, which the engine loads into web processes.
#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "core/restart_note.h"
#include "platform/gtk/desktop/desktop.h"
#include "platform/gtk/engine/engine.h"
#include "platform/gtk/page_tools/page_tools.h"
#include "platform/gtk/registry/registry.h"
#include "platform/gtk/updates/updates.h"
#include "platform/gtk/window/window.h"

namespace qv::platform {
namespace internal {
namespace {

int& exit_code() {
  static int code = 0;
  return code;
}

void quit(int code) {
  save_window_states();
  exit_code() = code;
  g_application_quit(G_APPLICATION(application()));
}

gboolean on_termination_signal(gpointer) {
  hooks().quit();
  return G_SOURCE_CONTINUE;
}

// However the loop was ended (our own quit, or the session manager's end of the session, which
// GTK carries out by itself), nothing the user did is lost.
void on_shutdown(GApplication*, gpointer) {
  save_window_states();
  if (hooks().ending) hooks().ending();
}

void on_session_ending(GtkApplication*, gpointer) { save_window_states(); }

void network_may_be_back() { hooks().network_may_be_back(); }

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
  if (const auto error = hooks().setup()) {
    std::fprintf(stderr, "quorvane: running the application failed: %s\n", error->c_str());
    exit_code() = 1;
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
    hooks().second_instance(args, cwd ? cwd : "");
  }
  return 0;
}

}  // namespace
}  // namespace internal

int run_application(const Config& config, int argc, char** argv, HostHooks hooks) {
  // A start again for the engine's sake keeps the window as the user left it, like a quit.
  internal::watch_engine_failures(internal::save_window_states);
  internal::choose_renderer();
  internal::stop_engine_memory_monitor();
  updates::internal::take_health_channel();
  internal::keep_host(config, std::move(hooks));
  internal::keep_quit(internal::quit);
  internal::give_spell_checker_own_folder();
  // The program that shows the window runs under its supervisor; a launch that hands its
  // arguments to the running one does not, and needs no trial.
  if (restart_note) internal::start_sandbox_trial();
  deep_links::record_launch_arguments(std::vector<std::string>(argv, argv + argc));
  GtkApplication* app =
      gtk_application_new(config.identity.app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  internal::keep_application(app);
  g_set_application_name(config.identity.display_name.c_str());
  // Takes part in the session manager's end of the session (its query-end), where there is one.
  g_object_set(app, "register-session", TRUE, nullptr);
  g_signal_connect(app, "startup", G_CALLBACK(internal::on_startup), nullptr);
  g_signal_connect(app, "command-line", G_CALLBACK(internal::on_command_line), nullptr);
  updates::internal::report_health_when_ready(G_APPLICATION(app));
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status != 0 ? status : internal::exit_code();
}

}  // namespace qv::platform
