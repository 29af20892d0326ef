// The main window's own navigation rules: every step of a navigation of its document, server
// redirects and steps in history included, goes to the host before its request is sent; the
// pages' requests for new windows too. Frames follow the engine's own rules.
//
// The engine does not say which frame navigates; the window infers it from the request's fetch
// destination (Sec-Fetch-Dest), which the engine sets only for redirects and steps in history
// (a redirect to an insecure host carries none: there the window compares the address with the
// one it reports). The first step of a new load carries nothing to tell by, so the window tells
// its verdict on that step to the navigation guard in the web process, which sees the request
// before it leaves: it holds back a refused request of the main frame's document, and one it
// has no verdict for, and reports which requests are the main frame's. Until the guard of the
// page's web process has announced itself, only the cabinet and our own pages load.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/embedded.h"
#include "core/permissions.h"
#include "platform/gtk/navigation/navigation.h"
#include "platform/gtk/navigation/navigation_guard_file.h"
#include "platform/gtk/web_extension/navigation_messages.h"
#include "platform/gtk/web_extension/request_facts.h"

namespace qv {
std::span<const EmbeddedFile> navigation_page_scripts();
}  // namespace qv

namespace qv::platform {
namespace {

namespace messages = navigation_messages;
using request_facts::is_web_address;

enum class NavigatingFrame { Main, Other, Unknown };

bool has_scheme(const char* uri, std::initializer_list<const char*> schemes) {
  const char* scheme = g_uri_peek_scheme(uri);
  if (!scheme) return false;
  for (const char* s : schemes)
    if (std::strcmp(scheme, s) == 0) return true;
  return false;
}

// Whether the user's gesture started the window's navigations decided lately, by address; the
// latest one counts. The guard's report and a failed load come later and name only the address.
using Gestures = std::unordered_map<std::string, bool>;

constexpr size_t max_gestures = 64;

Gestures& gestures() {
  static Gestures instance;
  return instance;
}

void remember_gesture(const char* uri, bool user_gesture) {
  Gestures& all = gestures();
  if (all.size() >= max_gestures) all.clear();
  all[uri] = user_gesture;
}

// The guard of the web process that shows the page. A new web process (after the last one
// ended) announces its own guard before it loads anything.
struct Guard {
  bool ready = false;
  bool said_missing = false;
  bool said_undecided = false;
};

Guard& guard() {
  static Guard instance;
  return instance;
}

void say_guard_missing(const char* why) {
  if (std::exchange(guard().said_missing, true)) return;
  std::fprintf(stderr, "quorvane: %s; the window shows the cabinet only\n", why);
}

constexpr const char* no_guard = "the web process runs no navigation guard of this program";

NavigatingFrame navigating_frame(WebKitWebView* view, WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* destination =
      request_facts::fetch_destination(webkit_uri_request_get_http_headers(request));
  if (destination)
    return std::strcmp(destination, "document") == 0 ? NavigatingFrame::Main
                                                     : NavigatingFrame::Other;
  // Redirects to insecure hosts carry no destination; the window already names the address
  // its own load is redirected to.
  if (webkit_navigation_action_is_redirect(action)) {
    const char* shown = webkit_web_view_get_uri(view);
    const char* uri = webkit_uri_request_get_uri(request);
    return shown && uri && std::strcmp(shown, uri) == 0 ? NavigatingFrame::Main
                                                        : NavigatingFrame::Other;
  }
  // History keeps the requests of web pages with their destination; entries without one are
  // our own pages and embedded documents of the window.
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD)
    return NavigatingFrame::Main;
  return NavigatingFrame::Unknown;
}

gboolean settle(WebKitPolicyDecision* decision, bool load) {
  if (load) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Messages to the page go to the web process that shows it, ahead of the engine's answer to the
// navigation on the same channel, so the guard has the verdict before the request. This holds
// because the web process never changes during a navigation: the engine swaps processes on
// cross-site navigations only when asked to, which this program never does. In a process the
// engine started anyway, the guard would hold back the main frame's document for want of a
// verdict: every page load of the tests crosses sites (our own pages, then the cabinet).
void tell_guard(WebKitWebView* view, const char* uri, bool refused_as_main, bool refused_in_frame) {
  webkit_web_view_send_message_to_page(
      view,
      webkit_user_message_new(
          messages::verdict,
          g_variant_new("(sbb)", uri, gboolean(refused_as_main), gboolean(refused_in_frame))),
      nullptr, nullptr, nullptr);
}

// The first step of a load in a frame not known yet: the guard tells the main frame's request
// from a frame's, and holds back what is refused for it.
gboolean decide_first_step(WebKitWebView* view, WebKitPolicyDecision* decision, const char* uri,
                           bool user_gesture) {
  const bool allowed = internal::hooks().main_navigation_allowed(uri, true);
  if (is_web_address(uri)) {
    tell_guard(view, uri, !allowed, false);
    return FALSE;
  }
  if (allowed) return FALSE;
  if (!has_scheme(uri, {"mailto", "tel"})) return settle(decision, false);
  // The user's own click on a mail or telephone address is handed over from any frame; without
  // one, only the page itself may hand one over, which the guard tells apart.
  if (user_gesture) return settle(decision, internal::hooks().main_navigation(uri, false, true));
  tell_guard(view, uri, true, true);
  return FALSE;
}

// A step the window tells apart by itself (a redirect, a step in history) is decided here; the
// guard, which holds back any main-frame document it has no verdict for, is told it may go.
gboolean decide_main_step(WebKitWebView* view, WebKitPolicyDecision* decision, const char* uri,
                          bool redirect, bool user_gesture) {
  const bool load = internal::hooks().main_navigation(uri, redirect, user_gesture);
  if (load && !redirect) tell_guard(view, uri, false, false);
  return settle(decision, load);
}

// Without a guard nothing tells a frame's load from the page's own before it is requested, so
// nothing outside loads anywhere in the window, and nothing goes to the desktop on a page's word.
bool refused_without_guard(const char* uri) {
  if (guard().ready || internal::hooks().main_navigation_allowed(uri, false)) return false;
  say_guard_missing(no_guard);
  return true;
}

gboolean decide_navigation(WebKitWebView* view, WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) return FALSE;
  if (refused_without_guard(uri)) return settle(decision, false);
  const bool user_gesture = webkit_navigation_action_is_user_gesture(action);
  switch (navigating_frame(view, action)) {
    case NavigatingFrame::Other:
      return FALSE;
    case NavigatingFrame::Main:
      remember_gesture(uri, user_gesture);
      return decide_main_step(view, decision, uri, webkit_navigation_action_is_redirect(action),
                              user_gesture);
    case NavigatingFrame::Unknown:
      break;
  }
  remember_gesture(uri, user_gesture);
  return decide_first_step(view, decision, uri, user_gesture);
}

// Every step was decided before its request; the response of the document is checked once more
// so that a web process without the guard still never shows a refused page.
gboolean check_response(WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  const char* uri =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (!uri) return settle(decision, false);
  return settle(decision, internal::hooks().main_navigation(
                              uri, true, internal::navigation_started_by_gesture(uri)));
}

// The engine already keeps web pages out of our local scheme; this refuses any way round it.
bool refused_local_content(WebKitWebView* view, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return false;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const char* shown = webkit_web_view_get_uri(view);
  if (may_enter_local_content(shown ? shown : "", target ? target : "")) return false;
  webkit_policy_decision_ignore(decision);
  return true;
}

// The view's one handler of policy decisions: the refusal of our local content comes first, so
// no host rule can let a navigation or a new window into it.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (refused_local_content(view, decision, type)) return TRUE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    return decide_navigation(view, decision);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return check_response(decision);
  return FALSE;
}

// The guard's report on a request of the main frame's document: it starts a load the host
// allowed, or was held back.
void take_main_request(GVariant* parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sb)"))) return;
  const char* uri = nullptr;
  gboolean had_verdict = FALSE;
  g_variant_get(parameters, "(&sb)", &uri, &had_verdict);
  if (!had_verdict) {
    if (!std::exchange(guard().said_undecided, true))
      std::fprintf(stderr,
                   "quorvane: held back a page the window had not decided on before its request\n");
    return;
  }
  // Held back or not, it is the first step of the main frame's load, decided as such: a refused
  // one goes to the desktop, an allowed one starts the payment flag of the load.
  internal::hooks().main_navigation(uri, false, internal::navigation_started_by_gesture(uri));
}

// A guard of another build speaks other messages: it counts as none.
void take_guard_announcement(GVariant* parameters) {
  guint32 protocol = 0;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)")))
    g_variant_get(parameters, "(u)", &protocol);
  guard().ready = protocol == messages::protocol;
  if (!guard().ready)
    say_guard_missing("the web process's navigation guard speaks another version of its messages");
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (std::strcmp(name, messages::main_request) == 0) {
    if (parameters) take_main_request(parameters);
    return TRUE;
  }
  if (std::strcmp(name, messages::guard_ready) == 0) {
    if (parameters) take_guard_announcement(parameters);
    return TRUE;
  }
  return FALSE;
}

// The next web process announces its own guard, or has none.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
  guard().ready = false;
}

// There is never a second web view: what a page wants in a new window opens in this one or
// outside. An empty new window has nothing to show and would only blank this one.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && *uri && std::strcmp(uri, "about:blank") != 0 &&
      internal::hooks().main_navigation(uri, false,
                                        webkit_navigation_action_is_user_gesture(action)))
    webkit_web_view_load_uri(view, uri);
  return nullptr;
}

// The one place that says a page showed: a load that ended without the failure the recovery
// decided about (its own offline view loads instead, or the engine's error page shows).
struct PageShown {
  bool load_failed = false;  // the load under way
  std::vector<std::function<void(const char* uri)>> listeners;
};

PageShown& page_shown() {
  static PageShown instance;
  return instance;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri) return;
  if (event == WEBKIT_LOAD_STARTED) page_shown().load_failed = false;
  // The guard announces itself before its web process loads anything.
  if (event == WEBKIT_LOAD_COMMITTED && !guard().ready) say_guard_missing(no_guard);
  if (event == WEBKIT_LOAD_COMMITTED) internal::hooks().main_page_shown(uri);
  // A failed load finishes too, after its failure.
  if (event != WEBKIT_LOAD_FINISHED || std::exchange(page_shown().load_failed, false)) return;
  internal::hooks().main_page_loaded(uri);
  for (const auto& listener : page_shown().listeners) listener(uri);
}

std::string host_channel_script() {
  return std::string(find_embedded(navigation_page_scripts(), "/host-channel.js")->data);
}

// A web process starts: its guard must be there, even if the folder was cleared since the start.
void on_initialize_web_extensions(WebKitWebContext*, gpointer) {
  internal::write_navigation_guard();
}

}  // namespace

namespace internal {

// An address decided long ago, or never, counts as the page's own doing.
bool navigation_started_by_gesture(const char* uri) {
  const auto found = gestures().find(uri);
  return found != gestures().end() && found->second;
}

void load_navigation_guard(WebKitWebContext* context) {
  const auto folder = write_navigation_guard();
  if (!folder) return;
  clear_other_navigation_guards(*folder);
  webkit_web_context_set_web_extensions_directory(context, folder->c_str());
  // The guard also carries the page's calls to the window, with our channel script.
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new_string(host_channel_script().c_str()));
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions),
                   nullptr);
}

void note_main_load_failed() { page_shown().load_failed = true; }

void on_main_page_shown(std::function<void(const char* uri)> listener) {
  page_shown().listeners.push_back(std::move(listener));
}

void attach_main_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
}

}  // namespace internal
}  // namespace qv::platform
