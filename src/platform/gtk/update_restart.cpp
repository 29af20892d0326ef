// Restarting into an installed update. The new process must become the primary instance, so
// this one gives up the single-instance name before starting it, then exits.
#include "platform/gtk/shell_internal.h"

namespace qv::platform::updates {
namespace {

bool give_up_instance_name() {
  GDBusConnection* bus =
      g_application_get_dbus_connection(G_APPLICATION(qv::platform::internal::application()));
  if (!bus) return true;  // not registered on a bus: there is no name to hand over
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", qv::platform::internal::config().identity.app_id.c_str()),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

bool start_program(const std::filesystem::path& program, bool hidden) {
  std::vector<gchar*> argv{const_cast<gchar*>(program.c_str())};
  if (hidden) argv.push_back(const_cast<gchar*>("--hidden"));
  argv.push_back(nullptr);
  return g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                       nullptr);
}

}  // namespace

void restart_as(const std::filesystem::path& program, const std::string& window_label) {
  qv::platform::internal::on_main_thread([program, window_label] {
    const bool hidden = !is_window_visible(window_label).value_or(false);
    // Without the name handed over the new process would pass its start to this one. When it
    // cannot start, this one goes on running; the update is installed for its next start.
    if (!give_up_instance_name() || !start_program(program, hidden)) return;
    request_exit(0);
  });
}

}  // namespace qv::platform::updates
