#include "notification_server.h"

#include <gio/gio.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qv::test {
namespace {

constexpr const char* server_xml = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)xml";

}  // namespace

struct NotificationServer::Impl {
  GMainContext* context = g_main_context_new();
  std::atomic<bool> stopping{false};
  GDBusConnection* bus = nullptr;
  guint owner = 0;
  mutable std::mutex mutex;
  std::vector<ReceivedNotification> received;
  std::thread thread;

  void record(GVariant* parameters, GDBusMethodInvocation* invocation) {
    ReceivedNotification n;
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    GVariantIter* actions = nullptr;
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                  &actions, nullptr, nullptr);
    n.app_name = app;
    n.summary = summary;
    n.body = body;
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) n.actions.emplace_back(action);
    g_variant_iter_free(actions);
    {
      std::lock_guard lock(mutex);
      n.id = static_cast<unsigned>(received.size() + 1);
      received.push_back(n);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string name = method;
    if (name == "Notify") return self->record(parameters, invocation);
    if (name == "GetCapabilities") {
      const gchar* caps[] = {"body", "actions", nullptr};
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    }
    if (name == "GetServerInformation")
      return g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "test", "qv", "1", "1.2"));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void start() {
    std::promise<std::string> started;
    thread = std::thread([this, &started] {
      g_main_context_push_thread_default(context);
      GError* error = nullptr;
      gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (address)
        bus = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
      g_free(address);
      if (!bus) {
        started.set_value(error ? error->message : "no session bus");
        g_clear_error(&error);
        g_main_context_pop_thread_default(context);
        return;
      }
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(server_xml, nullptr);
      static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
      guint32 result = 0;
      if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
      }
      g_clear_error(&error);
      started.set_value(result == 1 ? "" : "cannot own org.freedesktop.Notifications");
      if (result == 1)
        while (!stopping) g_main_context_iteration(context, TRUE);
      g_main_context_pop_thread_default(context);
    });
    const std::string problem = started.get_future().get();
    if (!problem.empty()) {
      thread.join();
      throw std::runtime_error(problem);
    }
  }

  ~Impl() {
    stopping = true;
    g_main_context_wakeup(context);
    if (thread.joinable()) thread.join();
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_unref(context);
  }
};

NotificationServer::NotificationServer() : impl_(std::make_unique<Impl>()) { impl_->start(); }

NotificationServer::~NotificationServer() = default;

std::vector<ReceivedNotification> NotificationServer::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

void NotificationServer::click(unsigned id) {
  g_dbus_connection_emit_signal(impl_->bus, nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "ActionInvoked",
                                g_variant_new("(us)", id, "default"), nullptr);
  g_dbus_connection_flush_sync(impl_->bus, nullptr, nullptr);
}

}  // namespace qv::test
