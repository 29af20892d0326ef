// The main window's own navigation rules: its top-level documents and the pages' requests for
// new windows go to the host, which keeps them in the window or hands them to the desktop.
// Frames follow the engine's own rules.
#include <cstring>

#include "platform/gtk/shell_internal.h"

namespace qv::platform {
namespace {

bool is_web_address(const char* uri) {
  const char* scheme = g_uri_peek_scheme(uri);
  return scheme && (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
}

gboolean refuse_unless_host_allows(WebKitPolicyDecision* decision, const char* uri) {
  if (internal::hooks().main_navigation(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The engine says whether a navigation is the window's own document only once its response
// arrives, so web addresses are decided then. Other schemes never get a response: they are
// decided before they start, in whichever frame they happen.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || is_web_address(uri)) return FALSE;
    return refuse_unless_host_allows(decision, uri);
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    return refuse_unless_host_allows(decision, uri ? uri : "");
  }
  return FALSE;
}

// There is never a second web view: what a page wants in a new window opens in this one or
// outside. An empty new window has nothing to show and would only blank this one.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && *uri && std::strcmp(uri, "about:blank") != 0 && internal::hooks().main_navigation(uri))
    webkit_web_view_load_uri(view, uri);
  return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (const char* uri = webkit_web_view_get_uri(view)) internal::hooks().main_page_loaded(uri);
}

}  // namespace

namespace internal {

void attach_main_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace internal
}  // namespace qv::platform
