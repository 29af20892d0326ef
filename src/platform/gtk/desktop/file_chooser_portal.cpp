// The desktop's own file chooser through its portal (org.freedesktop.portal.FileChooser): the
// dialog the user knows from the rest of the desktop, drawn by the desktop, not by this program.
// The portal answers the call with a request object at once and the user's choice later, as
// that object's Response signal.
#include <memory>

#include "platform/gtk/desktop/desktop.h"
#include "platform/gtk/registry/registry.h"

namespace qv::platform::internal {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* file_chooser_interface = "org.freedesktop.portal.FileChooser";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
constexpr guint32 response_chosen = 0;

// Shared by the call's answer and the signal's subscription, which may come in either order.
struct PortalCall {
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  std::string request_path;
  PortalChoiceDone done;

  void finish(std::optional<std::vector<std::string>> chosen) {
    if (!done) return;
    const PortalChoiceDone callback = std::move(done);
    done = nullptr;
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    callback(std::move(chosen));
  }
  ~PortalCall() { g_object_unref(bus); }
};
using SharedCall = std::shared_ptr<PortalCall>;

SharedCall& shared(gpointer data) { return *static_cast<SharedCall*>(data); }
void release(gpointer data) { delete static_cast<SharedCall*>(data); }

// Where the portal puts the request object: named after our name on the bus and the token.
std::string request_path_for(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without the leading ':'
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(portal_path) + "/request/" + sender + "/" + token;
}

std::string next_token() {
  static unsigned counter = 0;
  return "quorvane" + std::to_string(++counter);
}

std::vector<std::string> chosen_paths(GVariant* results) {
  std::vector<std::string> paths;
  const gchar** uris = nullptr;
  if (!g_variant_lookup(results, "uris", "^a&s", &uris)) return paths;
  for (const gchar** uri = uris; *uri; ++uri)
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  g_free(uris);
  return paths;
}

void on_response(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
  const SharedCall call = shared(data);
  if (call->request_path != path) return;
  guint32 response = 0;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results);
  call->finish(response == response_chosen ? chosen_paths(results) : std::vector<std::string>{});
  g_variant_unref(results);
}

// Older portals name the request object themselves.
void on_opened(GObject* bus, GAsyncResult* result, gpointer data) {
  const SharedCall call = shared(data);
  release(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (!reply) return call->finish(std::nullopt);
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  call->request_path = handle;
  g_variant_unref(reply);
}

GVariant* open_options(const PortalFileRequest& request, const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(request.multiple));
  if (request.filter) {
    g_variant_builder_add(&options, "{sv}", "filters",
                          g_variant_new_array(G_VARIANT_TYPE("(sa(us))"), &request.filter, 1));
    g_variant_builder_add(&options, "{sv}", "current_filter", request.filter);
  }
  return g_variant_builder_end(&options);
}

}  // namespace

void choose_files_in_portal(const PortalFileRequest& request, PortalChoiceDone done) {
  // The application holds the session bus from its start, so this returns it at once.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return done(std::nullopt);
  const std::string token = next_token();
  auto call = std::make_shared<PortalCall>();
  call->bus = bus;
  call->request_path = request_path_for(bus, token);
  call->done = std::move(done);
  // Subscribed before the call, so that no answer comes before we listen.
  call->subscription = g_dbus_connection_signal_subscribe(
      bus, portal_name, request_interface, "Response", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      on_response, new SharedCall(call), release);
  g_dbus_connection_call(bus, portal_name, portal_path, file_chooser_interface, "OpenFile",
                         g_variant_new("(ss@a{sv})", request.parent_window.c_str(),
                                       request.title.c_str(), open_options(request, token)),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_opened,
                         new SharedCall(call));
}

}  // namespace qv::platform::internal
