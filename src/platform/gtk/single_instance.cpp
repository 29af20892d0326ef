// Whether the program runs already, asked before the process has any thread: GDBus starts one
// of its own, so a child process asks the session bus and answers by its exit status.
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

namespace qv::platform {
namespace {

// A bus that does not answer must not hold up the start.
constexpr int answer_deadline_ms = 2000;
constexpr int owned = 0;
constexpr int not_owned = 1;

[[noreturn]] void answer_whether_owned(const std::string& name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GVariant* reply =
      bus ? g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                G_DBUS_CALL_FLAGS_NONE, answer_deadline_ms, nullptr, nullptr)
          : nullptr;
  gboolean has_owner = FALSE;
  if (reply) g_variant_get(reply, "(b)", &has_owner);
  _exit(has_owner ? owned : not_owned);
}

// Whether `child` ended with `status_wanted` within the deadline; it is stopped otherwise.
// SIGCHLD is blocked, so that its end waits to be taken here.
bool ended_with(pid_t child, int status_wanted) {
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGCHLD);
  const timespec step{.tv_sec = 0, .tv_nsec = 20'000'000};
  int status = 0;
  pid_t ended = 0;
  for (int waited_ms = 0; (ended = ::waitpid(child, &status, WNOHANG)) == 0; waited_ms += 20) {
    if (waited_ms >= answer_deadline_ms) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return false;
    }
    ::sigtimedwait(&ends, nullptr, &step);
  }
  return ended == child && WIFEXITED(status) && WEXITSTATUS(status) == status_wanted;
}

}  // namespace

// The child has no descriptor the process was not started with: what the program runs in
// later inherits the same.
bool instance_running(const Config& config) {
  sigset_t ends, mask;
  sigemptyset(&ends);
  sigaddset(&ends, SIGCHLD);
  sigprocmask(SIG_BLOCK, &ends, &mask);
  const pid_t child = ::fork();
  if (child == 0) {
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    answer_whether_owned(config.identity.app_id);
  }
  const bool running = child > 0 && ended_with(child, owned);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  return running;
}

}  // namespace qv::platform
