// Desktop notifications over org.freedesktop.Notifications. A click on one (its
// "default" action) is handed to the host; a notification's own button runs what it was given.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/desktop/desktop_texts.h"
#include "platform/gtk/registry/registry.h"

namespace qv::platform {
namespace {

constexpr const char* bus_name = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";

constexpr const char* own_action = "qv-action";

struct Notification {
  std::string title;
  std::string body;
  std::string action_label;  // empty: no button of its own
  std::function<void()> on_action;
};

// The ids the server gave our notifications while they are open, with what their button does;
// the server reuses them afterwards for other programs' notifications, whose clicks are not
// ours. Event-loop thread only.
std::map<guint32, std::function<void()>>& our_notifications() {
  static std::map<guint32, std::function<void()>> ids;
  return ids;
}

void on_action_invoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer) {
  guint32 id = 0;
  const gchar* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  const auto ours = our_notifications().find(id);
  if (ours == our_notifications().end()) return;
  if (g_strcmp0(action, "default") == 0) return internal::hooks().notification_clicked();
  // The button works once, however often the server reports it.
  if (g_strcmp0(action, own_action) == 0 && ours->second) std::exchange(ours->second, {})();
}

void on_notification_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* parameters, gpointer) {
  guint32 id = 0;
  g_variant_get(parameters, "(uu)", &id, nullptr);
  our_notifications().erase(id);
}

void subscribe(GDBusConnection* bus, const char* signal, GDBusSignalCallback callback) {
  g_dbus_connection_signal_subscribe(bus, nullptr, bus_name, signal, object_path, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, callback, nullptr, nullptr);
}

void subscribe_once(GDBusConnection* bus) {
  static bool subscribed = false;
  if (subscribed) return;
  subscribed = true;
  subscribe(bus, "ActionInvoked", on_action_invoked);
  subscribe(bus, "NotificationClosed", on_notification_closed);
}

GVariant* notify_parameters(const Notification& notification, const std::string& body) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", internal::notification_open_label);
  if (!notification.action_label.empty()) {
    g_variant_builder_add(&actions, "s", own_action);
    g_variant_builder_add(&actions, "s", notification.action_label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(internal::config().identity.app_id.c_str()));
  return g_variant_new("(susssasa{sv}i)", internal::config().identity.display_name.c_str(), 0u, "",
                       notification.title.c_str(), body.c_str(), &actions, &hints, -1);
}

// A failed notification is ignored: nobody waits for it.
void on_notify_answered(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void()>> on_action(static_cast<std::function<void()>*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (!reply) return;
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  our_notifications()[id] = std::move(*on_action);
}

// Servers that announce "body-markup" read the body as markup, where a tender named
// "Ремонт <даху> & фасаду" would lose its text; the title is always plain.
std::string escaped_for_markup(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// What the server said of body markup: asked once, without blocking; notifications raised
// meanwhile wait for the answer, in order.
struct Capabilities {
  enum class Markup { Unknown, Asking, Yes, No } markup = Markup::Unknown;
  std::vector<Notification> waiting;
};

Capabilities& capabilities() {
  static Capabilities instance;
  return instance;
}

void post_notify(Notification notification) {
  // The application holds the session bus from its start, so this returns it at once.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  subscribe_once(bus);
  const bool markup = capabilities().markup == Capabilities::Markup::Yes;
  GVariant* parameters = notify_parameters(
      notification, markup ? escaped_for_markup(notification.body) : notification.body);
  // A slow server may still show the notification; the default timeout waits for it.
  g_dbus_connection_call(bus, bus_name, object_path, bus_name, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         on_notify_answered,
                         new std::function<void()>(std::move(notification.on_action)));
  g_object_unref(bus);
}

bool announces_body_markup(GVariant* reply) {
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  bool found = false;
  for (const gchar* name = nullptr; g_variant_iter_next(names, "&s", &name);)
    found = found || g_strcmp0(name, "body-markup") == 0;
  g_variant_iter_free(names);
  return found;
}

// Without an answer the waiting notifications go plain, and the next one asks again.
void on_capabilities(GObject* bus, GAsyncResult* result, gpointer) {
  Capabilities& caps = capabilities();
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  caps.markup = !reply                         ? Capabilities::Markup::Unknown
                : announces_body_markup(reply) ? Capabilities::Markup::Yes
                                               : Capabilities::Markup::No;
  if (reply) g_variant_unref(reply);
  auto waiting = std::move(caps.waiting);
  caps.waiting.clear();
  for (Notification& notification : waiting) post_notify(std::move(notification));
}

void send_notification(Notification notification) {
  Capabilities& caps = capabilities();
  if (caps.markup == Capabilities::Markup::Yes || caps.markup == Capabilities::Markup::No)
    return post_notify(std::move(notification));
  caps.waiting.push_back(std::move(notification));
  if (caps.markup == Capabilities::Markup::Asking) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  caps.markup = Capabilities::Markup::Asking;
  g_dbus_connection_call(bus, bus_name, object_path, bus_name, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         on_capabilities, nullptr);
  g_object_unref(bus);
}

}  // namespace

void show_notification(const std::string& title, const std::string& body) {
  internal::on_main_thread([title, body] { send_notification({title, body, "", {}}); });
}

void show_notification_with_action(const std::string& title, const std::string& body,
                                   const std::string& action_label,
                                   std::function<void()> on_action) {
  internal::on_main_thread(
      [notification = Notification{title, body, action_label, std::move(on_action)}]() mutable {
        send_notification(std::move(notification));
      });
}

}  // namespace qv::platform
