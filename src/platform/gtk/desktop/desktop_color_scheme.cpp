// The desktop's light or dark preference as current desktops publish it: the settings portal's
// appearance setting. GTK 3 knows only its own dark switch, which these desktops leave alone.
#include "platform/gtk/desktop/desktop.h"
#include "platform/gtk/registry/registry.h"

namespace qv::platform::internal {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";

std::function<void(ColorScheme)>& listener() {
  static std::function<void(ColorScheme)> instance;
  return instance;
}

// Read on older portals wraps the value in one more variant than ReadOne and the signal do.
ColorScheme color_scheme_of(GVariant* value) {
  GVariant* unwrapped = g_variant_ref(value);
  while (g_variant_is_of_type(unwrapped, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(unwrapped);
    g_variant_unref(unwrapped);
    unwrapped = inner;
  }
  // Values this program does not know count as no preference, as the portal asks.
  const guint32 number =
      g_variant_is_of_type(unwrapped, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(unwrapped) : 0;
  const auto scheme =
      number <= guint32(ColorScheme::PreferLight) ? ColorScheme(number) : ColorScheme::NoPreference;
  g_variant_unref(unwrapped);
  return scheme;
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer) {
  const gchar* group = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &group, &key, &value);
  if (g_strcmp0(group, appearance) == 0 && g_strcmp0(key, color_scheme_key) == 0)
    listener()(color_scheme_of(value));
  g_variant_unref(value);
}

void report(GVariant* reply) {
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  listener()(color_scheme_of(value));
  g_variant_unref(value);
  g_variant_unref(reply);
}

void read_color_scheme(GDBusConnection* bus, const char* method, GAsyncReadyCallback answered) {
  g_dbus_connection_call(bus, portal_name, portal_path, settings_interface, method,
                         g_variant_new("(ss)", appearance, color_scheme_key), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, answered, nullptr);
}

// Without a portal, or without the setting, GTK's own setting stays in charge.
void on_read(GObject* bus, GAsyncResult* result, gpointer) {
  if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr))
    report(reply);
}

void on_read_one(GObject* bus, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply) return report(reply);
  // Portals older than ReadOne have only Read.
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
    read_color_scheme(G_DBUS_CONNECTION(bus), "Read", on_read);
  g_error_free(error);
}

// Also when the portal starts after the program (a session still coming up) or again later.
void on_portal_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer) {
  read_color_scheme(bus, "ReadOne", on_read_one);
}

}  // namespace

void watch_desktop_color_scheme(std::function<void(ColorScheme)> changed) {
  // The application holds the session bus from its start, so this returns it at once.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  listener() = std::move(changed);
  // Subscribed before the first read, so no change in between is missed.
  g_dbus_connection_signal_subscribe(bus, portal_name, settings_interface, "SettingChanged",
                                     portal_path, appearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_setting_changed, nullptr, nullptr);
  g_bus_watch_name_on_connection(bus, portal_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                 on_portal_appeared, nullptr, nullptr, nullptr);
  g_object_unref(bus);
}

}  // namespace qv::platform::internal
