/*
 * Records launcher entry signals from the session bus while a test runs, and can ask an entry for
 * its current state. A thread with its own GLib main context receives the signals and appends them
 * to a list under a mutex, from which updates() hands out copies. Construction returns only after
 * the subscription was made and a further bus call has finished, so a test can trigger updates
 * right away. Teardown joins the thread before it closes the connection.
 */
#include "launcher_listener.h"

#include <gio/gio.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qv::test {
namespace {

constexpr const char* entry_interface = "com.canonical.Unity.LauncherEntry";

void read_properties(GVariant* properties, LauncherUpdate& update) {
  // A lookup succeeds only if the key exists with the given type; otherwise the field stays
  // nullopt. That is why flag can serve both booleans: it is read only after a successful lookup.
  gint64 count = 0;
  gboolean flag = FALSE;
  double progress = 0;
  if (g_variant_lookup(properties, "count", "x", &count)) update.count = count;
  if (g_variant_lookup(properties, "count-visible", "b", &flag)) update.count_visible = flag;
  if (g_variant_lookup(properties, "progress", "d", &progress)) update.progress = progress;
  if (g_variant_lookup(properties, "progress-visible", "b", &flag)) update.progress_visible = flag;
}

}  // namespace

// The mutex guards updates, the list shared by both threads. The GLib objects are raw pointers
// released by stop(), which must therefore run exactly once.
struct LauncherListener::Impl {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<LauncherUpdate> updates;

  static void on_update(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*,
                        const gchar*, GVariant* parameters, gpointer data) {
    // g_variant_get requires the format to fit the value, so signals of another shape are dropped
    // first.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) return;
    LauncherUpdate update{sender, path, "", {}, {}, {}, {}};
    const gchar* uri = nullptr;
    GVariant* properties = nullptr;
    // The "&s" string is borrowed from parameters and is copied into the update below. The
    // "@a{sv}" value is a new reference, which has to be released here.
    g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
    update.app_uri = uri;
    read_properties(properties, update);
    g_variant_unref(properties);
    auto* self = static_cast<Impl*>(data);
    std::lock_guard lock(self->mutex);
    self->updates.push_back(update);
  }

  void start() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address)
      bus = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
    g_free(address);
    if (!bus) throw std::runtime_error("launcher listener: no session bus");
    // Subscribed from the listener's own context, so signals are delivered on its thread.
    std::promise<void> subscribed;
    thread = std::thread([this, &subscribed] {
      // GDBus delivers signals to the context that is the thread's default at the time of
      // subscribing, so this must come before the subscription.
      g_main_context_push_thread_default(context);
      // Sender and path are left open, so updates from any program on the bus are recorded.
      subscription = g_dbus_connection_signal_subscribe(bus, nullptr, entry_interface, "Update",
                                                        nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                        on_update, this, nullptr);
      subscribed.set_value();
      g_main_loop_run(loop);
      g_dbus_connection_signal_unsubscribe(bus, subscription);
      g_main_context_pop_thread_default(context);
    });
    // Waiting here also keeps the promise alive, as it is a local that the thread refers to.
    subscribed.get_future().get();
    // The match rule is in place once the bus has answered a later call.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }

  // Also cleans up after a start() that failed early, when there may be no thread or connection
  // yet.
  void stop() {
    g_main_loop_quit(loop);
    // The thread uses the connection to unsubscribe on its way out, so the join comes before
    // closing it.
    if (thread.joinable()) thread.join();
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    // Works off what is still queued for the context, without blocking, before the context is
    // released.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

LauncherListener::LauncherListener() : impl_(std::make_unique<Impl>()) {
  try {
    impl_->start();
  } catch (...) {
    // A constructor that throws gets no destructor call, so the GLib objects are released here.
    impl_->stop();
    throw;
  }
}

LauncherListener::~LauncherListener() { impl_->stop(); }

std::vector<LauncherUpdate> LauncherListener::updates() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->updates;
}

std::optional<LauncherUpdate> LauncherListener::query(const LauncherUpdate& from) const {
  // Runs on the caller's thread and waits up to 5 seconds. An error, a timeout or a reply of
  // another type gives nullopt.
  GVariant* reply = g_dbus_connection_call_sync(
      impl_->bus, from.sender.c_str(), from.path.c_str(), entry_interface, "Query", nullptr,
      G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  LauncherUpdate state{from.sender, from.path, from.app_uri, {}, {}, {}, {}};
  // The child is a reference of its own, so both it and the reply are released.
  GVariant* properties = g_variant_get_child_value(reply, 0);
  read_properties(properties, state);
  g_variant_unref(properties);
  g_variant_unref(reply);
  return state;
}

}  // namespace qv::test
