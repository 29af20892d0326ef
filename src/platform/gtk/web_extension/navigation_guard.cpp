// Loaded by the engine into each web process of the main window. It holds back the requests
// the window refused for its main frame, before they are sent, and tells the window which
// requests are the main frame's own document: the window alone cannot tell a frame's
// navigation from the page's own until a response arrives, which is too late for a refusal.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/gtk/web_extension/navigation_messages.h"
#include "platform/gtk/web_extension/request_facts.h"

namespace {

namespace messages = qv::platform::navigation_messages;
using qv::platform::request_facts::is_web_address;

// The window's verdicts on navigations about to start, by address; the latest one counts.
using Verdicts = std::unordered_map<std::string, bool>;

constexpr size_t max_verdicts = 64;

Verdicts& verdicts_of(WebKitWebPage* page) {
  auto* verdicts = static_cast<Verdicts*>(g_object_get_data(G_OBJECT(page), "qv-verdicts"));
  if (!verdicts) {
    verdicts = new Verdicts;
    g_object_set_data_full(G_OBJECT(page), "qv-verdicts", verdicts,
                           [](gpointer p) { delete static_cast<Verdicts*>(p); });
  }
  return *verdicts;
}

// A document request of the page or of one of its frames, as opposed to a resource it uses.
// Requests to insecure hosts carry no destination: those, and other addresses, are taken as
// navigations when the window gave a verdict on them.
bool is_navigation(const char* destination) {
  return !destination || std::strcmp(destination, "document") == 0 ||
         std::strcmp(destination, "iframe") == 0 || std::strcmp(destination, "frame") == 0;
}

// Without a destination, the page already shows the address its main frame is loading.
bool is_main_document(WebKitWebPage* page, const char* uri, const char* destination) {
  if (destination) return std::strcmp(destination, "document") == 0;
  const char* page_uri = webkit_web_page_get_uri(page);
  return page_uri && std::strcmp(page_uri, uri) == 0;
}

void tell_window(WebKitWebPage* page, const char* uri) {
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(messages::main_request, g_variant_new("(s)", uri)), nullptr,
      nullptr, nullptr);
}

// A request cancelled here would load an empty page in place of the one shown; an address of a
// scheme nobody serves fails before anything leaves, and the window stays where it is.
void hold_back(WebKitURIRequest* request) {
  webkit_uri_request_set_uri(request, messages::held_back_address);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected_response, gpointer) {
  // The window decides server redirects itself: the engine names their destination to it.
  if (redirected_response) return FALSE;
  const char* uri = webkit_uri_request_get_uri(request);
  const char* destination =
      qv::platform::request_facts::fetch_destination(webkit_uri_request_get_http_headers(request));
  if (!uri || !is_navigation(destination)) return FALSE;
  Verdicts& verdicts = verdicts_of(page);
  const auto verdict = verdicts.find(uri);
  if (verdict == verdicts.end()) return FALSE;
  const bool refused = verdict->second;
  verdicts.erase(verdict);
  const bool main = is_main_document(page, uri, destination);
  if (main) tell_window(page, uri);
  // A frame may show a web page the window would not: frames follow the engine's own rules.
  // Other addresses refused in a frame (mail, telephone) are not the frame's to load either.
  if (refused && (main || !is_web_address(uri))) hold_back(request);
  return FALSE;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), messages::verdict) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sb)"))) return TRUE;
  const char* uri = nullptr;
  gboolean refused = FALSE;
  g_variant_get(parameters, "(&sb)", &uri, &refused);
  // A verdict is used within moments of its navigation; one that never met its request (a
  // navigation within the page, one given up) is only kept until the list grows.
  Verdicts& verdicts = verdicts_of(page);
  if (verdicts.size() >= max_verdicts) verdicts.clear();
  verdicts[uri] = refused;
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
