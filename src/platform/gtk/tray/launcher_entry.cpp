// What waits for the user, shown on the tray icon and on the program's launcher. Docks and task
// managers read launcher badges as com.canonical.Unity.LauncherEntry: an Update signal on the
// session bus naming the desktop entry, and a Query method for a dock that starts later.
#include "platform/gtk/registry/registry.h"
#include "platform/gtk/tray/attention.h"

namespace qv::platform {
namespace {

constexpr const char* launcher_interface = "com.canonical.Unity.LauncherEntry";

constexpr const char* entry_xml = R"xml(<node>
  <interface name="com.canonical.Unity.LauncherEntry">
    <method name="Query">
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
    <signal name="Update">
      <arg name="app_uri" type="s"/>
      <arg name="properties" type="a{sv}"/>
    </signal>
  </interface>
</node>)xml";

struct LauncherEntry {
  GDBusConnection* bus = nullptr;
  std::string app_uri;
  std::string path;
  std::uint64_t count = 0;
  std::optional<int> download_percent;
};

LauncherEntry& entry() {
  static LauncherEntry instance;
  return instance;
}

GVariant* entry_properties(const LauncherEntry& e) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "count",
                        g_variant_new_int64(static_cast<gint64>(e.count)));
  g_variant_builder_add(&builder, "{sv}", "count-visible", g_variant_new_boolean(e.count > 0));
  g_variant_builder_add(&builder, "{sv}", "progress",
                        g_variant_new_double(e.download_percent.value_or(0) / 100.0));
  g_variant_builder_add(&builder, "{sv}", "progress-visible",
                        g_variant_new_boolean(e.download_percent.has_value()));
  return g_variant_builder_end(&builder);
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                    GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(@a{sv})", entry_properties(entry())));
}

// The entry's object, named as the launcher library names it: after a hash of its address.
// Exported once; false when there is no session bus.
bool export_entry(LauncherEntry& e) {
  if (e.bus) return true;
  e.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!e.bus) return false;
  e.app_uri = "application://" + internal::config().identity.app_id + ".desktop";
  e.path = "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(e.app_uri.c_str()));
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(entry_xml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  // Without the object the signal still reaches docks; only Query goes unanswered.
  g_dbus_connection_register_object(e.bus, e.path.c_str(), info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  return true;
}

// A signal nobody listens to costs nothing and fails nothing.
void update_launcher_entry(std::uint64_t count, std::optional<int> download_percent) {
  LauncherEntry& e = entry();
  if (e.count == count && e.download_percent == download_percent) return;
  if (!export_entry(e)) return;
  e.count = count;
  e.download_percent = download_percent;
  g_dbus_connection_emit_signal(e.bus, nullptr, e.path.c_str(), launcher_interface, "Update",
                                g_variant_new("(s@a{sv})", e.app_uri.c_str(), entry_properties(e)),
                                nullptr);
}

}  // namespace

void show_attention(const AttentionView& view) {
  internal::on_main_thread([view] {
    internal::set_tray_attention(view.unseen_events > 0, view.tooltip_text);
    update_launcher_entry(view.unseen_events, view.download_percent);
  });
}

}  // namespace qv::platform
