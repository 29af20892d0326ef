/*
 * Starts the program and answers the platform's callbacks. run registers the shared state, obtains
 * the configuration and hands over the hooks, which reach that state through shell_state.
 * Registration has to come first, since shell_state aborts without it. Quitting sets a flag in the
 * state and then asks the platform to exit, and the exit hook reads that flag.
 */
#include "lib/app.h"

#include <cstdio>
#include <cstdlib>

#include "commands/dispatch.h"
#include "lib/link_handling.h"
#include "platform/platform.h"
#include "tray/tray.h"
#include "window/close_to_tray.h"
#include "window/main_window.h"

namespace qv {
namespace {

Shell* registered_shell = nullptr;

std::optional<std::string> setup(bool hidden) {
  // The theme is loaded first because the main window is built with it. The first error ends the
  // set-up and skips the later steps.
  load_theme(shell_state());
  if (auto error = build_main_window(hidden, shell_state().theme.get())) return error;
  if (auto error = build_tray(shell_state())) return error;
  init_deep_links();
  return std::nullopt;
}

const Config& materialized_config_or_exit() {
  try {
    return config();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane: the build-time configuration is invalid: %s\n", e.what());
    std::exit(1);
  }
}

}  // namespace

Shell& shell_state() {
  if (!registered_shell) {
    std::fprintf(stderr, "quorvane: the shared state is not registered\n");
    std::abort();
  }
  return *registered_shell;
}

void on_second_instance(const std::vector<std::string>& args, const std::string&) {
  // A link takes precedence over a pending target, and a plain second launch just shows the
  // window.
  if (open_deep_links(args)) return;
  if (auto target = take_pending_target(shell_state(), MonotonicClock::now()))
    open_in_main(*target);
  else
    show_main();
}

void quit_program(Shell& shell) {
  shell.quitting.store(true);
  platform::request_exit(0);
}

bool on_exit_requested(const Shell& shell, std::optional<int> code) {
  // This tests for a missing code, not for zero: an exit with code 0 goes ahead.
  return !code && !shell.quitting.load();
}

int run(int argc, char** argv) {
  const bool hidden = is_hidden_start(argc, argv);
  static Shell shell;
  registered_shell = &shell;
  const Config& config = materialized_config_or_exit();
  platform::HostHooks hooks{
      .setup = [hidden] { return setup(hidden); },
      .second_instance = on_second_instance,
      .exit_requested =
          [](std::optional<int> code) { return on_exit_requested(shell_state(), code); },
      .window_event =
          [](const std::string& label, platform::WindowEvent event) {
            return handle_window_event(shell_state(), label, event);
          },
      .quit = [] { quit_program(shell_state()); },
      .command = handle_command,
  };
  return platform::run_application(config, argc, argv, std::move(hooks));
}

}  // namespace qv
