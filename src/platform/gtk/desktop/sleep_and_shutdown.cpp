// The machine's sleep and shutdown as logind announces them on the system bus. Without a
// quit, a suspended lid or a shutdown ends the day: logind is asked for a delay inhibitor, so
// the program has a moment to keep what the user did before the machine goes; it lets go as
// soon as it has, and takes a new one when the machine wakes.
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include "platform/gtk/desktop/desktop.h"
#include "platform/gtk/desktop/desktop_texts.h"
#include "platform/gtk/registry/registry.h"

namespace qv::platform::internal {
namespace {

constexpr const char* login_name = "org.freedesktop.login1";
constexpr const char* login_path = "/org/freedesktop/login1";
constexpr const char* manager_interface = "org.freedesktop.login1.Manager";

struct Watch {
  GDBusConnection* bus = nullptr;
  SleepAndShutdownHooks hooks;
  int inhibitor = -1;  // logind holds the sleep or shutdown back while this is open
  bool asking = false;
};

Watch& watch() {
  static Watch instance;
  return instance;
}

void let_go() {
  Watch& w = watch();
  if (w.inhibitor < 0) return;
  close(w.inhibitor);
  w.inhibitor = -1;
}

void on_inhibitor(GObject* bus, GAsyncResult* result, gpointer) {
  Watch& w = watch();
  w.asking = false;
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(bus), &fds,
                                                                    result, nullptr);
  if (!reply) return;  // no logind, or it refused: the state is then kept as it changes only
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  const int fd = fds ? g_unix_fd_list_get(fds, index, nullptr) : -1;
  if (fds) g_object_unref(fds);
  if (fd < 0) return;
  let_go();
  w.inhibitor = fd;
}

void take_inhibitor() {
  Watch& w = watch();
  if (w.inhibitor >= 0 || w.asking) return;
  w.asking = true;
  const std::string& who = config().identity.display_name;
  g_dbus_connection_call_with_unix_fd_list(
      w.bus, login_name, login_path, manager_interface, "Inhibit",
      g_variant_new("(ssss)", "sleep:shutdown", who.c_str(), sleep_delay_reason, "delay"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, on_inhibitor,
      nullptr);
}

gboolean keep_state_then_let_go(gpointer) {
  watch().hooks.going();
  let_go();
  return G_SOURCE_REMOVE;
}

void on_prepare(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                GVariant* parameters, gpointer) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean going = FALSE;
  g_variant_get(parameters, "(b)", &going);
  Watch& w = watch();
  if (going) {
    // After the events already waiting: a resize the window server reported a moment ago is
    // then in the state that is kept.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, keep_state_then_let_go, nullptr, nullptr);
  } else if (g_strcmp0(signal, "PrepareForSleep") == 0) {
    take_inhibitor();
    w.hooks.woke();
  }
}

void on_system_bus(GObject*, GAsyncResult* result, gpointer) {
  Watch& w = watch();
  w.bus = g_bus_get_finish(result, nullptr);
  if (!w.bus) return;  // no system bus: nothing announces sleep or shutdown
  // A system bus that restarts must not end the program with it.
  g_dbus_connection_set_exit_on_close(w.bus, FALSE);
  for (const char* signal : {"PrepareForSleep", "PrepareForShutdown"})
    g_dbus_connection_signal_subscribe(w.bus, login_name, manager_interface, signal, login_path,
                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare, nullptr,
                                       nullptr);
  take_inhibitor();
}

}  // namespace

void watch_sleep_and_shutdown(SleepAndShutdownHooks hooks) {
  watch().hooks = std::move(hooks);
  g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, on_system_bus, nullptr);
}

}  // namespace qv::platform::internal
