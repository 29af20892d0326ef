// Loaded by the engine into each web process of the main window. It holds back the requests
// the window refused for its main frame, before they are sent, and tells the window which
// requests are the main frame's own document: the window alone cannot tell a frame's
// navigation from the page's own until a response arrives, which is too late for a refusal.
// A request of the main frame's document that the window gave no verdict on is held back too:
// whatever let it start without one, the guard does not guess.
// It also carries the page's calls to the window (host_calls.cpp).
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

#include "platform/gtk/web_extension/host_calls.h"
#include "platform/gtk/web_extension/navigation_messages.h"
#include "platform/gtk/web_extension/navigation_verdicts.h"
#include "platform/gtk/web_extension/request_facts.h"

namespace {

namespace messages = qv::platform::navigation_messages;
using qv::platform::navigation_verdicts::Frame;
using qv::platform::navigation_verdicts::Verdicts;
using qv::platform::request_facts::is_web_address;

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
// Requests to insecure hosts carry no destination: those are told apart below.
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

void send_to_window(WebKitWebPage* page, const char* name, GVariant* parameters) {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters), nullptr,
                                       nullptr, nullptr);
}

void report_main_request(WebKitWebPage* page, const char* uri, bool had_verdict) {
  send_to_window(page, messages::main_request, g_variant_new("(sb)", uri, gboolean(had_verdict)));
}

// A request cancelled here would load an empty page in place of the one shown; an address of a
// scheme nobody serves fails before anything leaves, and the window stays where it is.
void hold_back(WebKitURIRequest* request) {
  webkit_uri_request_set_uri(request, messages::held_back_address);
}

// Only web addresses leave the machine; the others (our own pages, data) are the engine's.
void guard_main_document(WebKitWebPage* page, WebKitURIRequest* request, const char* uri) {
  const auto refused = verdicts_of(page).take(Frame::Main, uri, Verdicts::Clock::now());
  if (!refused && !is_web_address(uri)) return;
  report_main_request(page, uri, refused.has_value());
  if (refused.value_or(true)) hold_back(request);
}

// A frame may show a web page the window would not: frames follow the engine's own rules. Other
// addresses refused in a frame (mail, telephone) are not the frame's to load either.
void guard_frame_document(WebKitWebPage* page, WebKitURIRequest* request, const char* uri) {
  const auto refused = verdicts_of(page).take(Frame::Other, uri, Verdicts::Clock::now());
  if (refused.value_or(false) && !is_web_address(uri)) hold_back(request);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected_response, gpointer) {
  // The window decides server redirects itself: the engine names their destination to it.
  if (redirected_response) return FALSE;
  const char* uri = webkit_uri_request_get_uri(request);
  const char* destination =
      qv::platform::request_facts::fetch_destination(webkit_uri_request_get_http_headers(request));
  if (!uri || !is_navigation(destination)) return FALSE;
  const std::string address = uri;  // the request's own text changes when it is held back
  if (is_main_document(page, uri, destination))
    guard_main_document(page, request, address.c_str());
  else
    guard_frame_document(page, request, address.c_str());
  return FALSE;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), messages::verdict) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sbb)"))) return TRUE;
  const char* uri = nullptr;
  gboolean refused_as_main = FALSE;
  gboolean refused_in_frame = FALSE;
  g_variant_get(parameters, "(&sbb)", &uri, &refused_as_main, &refused_in_frame);
  verdicts_of(page).record(uri, refused_as_main, refused_in_frame, Verdicts::Clock::now());
  return TRUE;
}

// The window lets outside pages load only once the guard of the page's web process has said
// which messages it understands.
void announce(WebKitWebPage* page) {
  send_to_window(page, messages::guard_ready, g_variant_new("(u)", messages::protocol));
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  announce(page);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  qv::platform::host_calls::start(extension, user_data);
}
