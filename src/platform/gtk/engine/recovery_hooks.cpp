// The main window's recovery from lost pages: failed loads of its document and the end of its
// web process go to the host, which says what to load instead.
#include <string>

#include "platform/gtk/engine/engine.h"
#include "platform/gtk/engine/engine_failures.h"
#include "platform/gtk/engine/load_failure.h"
#include "platform/gtk/navigation/navigation.h"

namespace qv::platform {
namespace {

LoadFailure io_failure(int code) {
  switch (code) {
    case G_IO_ERROR_CANCELLED:
      return LoadFailure::Cancelled;
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_PROXY_FAILED:
      return LoadFailure::ConnectionFailed;
    case G_IO_ERROR_HOST_NOT_FOUND:
      return LoadFailure::NameNotResolved;
    case G_IO_ERROR_TIMED_OUT:
      return LoadFailure::TimedOut;
    case G_IO_ERROR_CONNECTION_CLOSED:  // also the broken pipe
    case G_IO_ERROR_NOT_CONNECTED:
    case G_IO_ERROR_PARTIAL_INPUT:
      return LoadFailure::ConnectionLost;
    default:
      return LoadFailure::Other;
  }
}

LoadFailure webkit_network_failure(int code) {
  switch (code) {
    case WEBKIT_NETWORK_ERROR_CANCELLED:
      return LoadFailure::Cancelled;
    case WEBKIT_NETWORK_ERROR_TRANSPORT:
      return LoadFailure::ConnectionFailed;
    default:
      return LoadFailure::Other;
  }
}

// Loads the host's answer once the engine is done with the failed load or the dead process, or
// once web processes that keep failing have waited.
void load_later(WebKitWebView* view, const std::string& address) {
  if (internal::hold_load_while_waiting(view, address)) return;
  g_object_ref(view);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* pending = static_cast<std::pair<WebKitWebView*, std::string>*>(data);
        webkit_web_view_load_uri(pending->first, pending->second.c_str());
        g_object_unref(pending->first);
        delete pending;
        return G_SOURCE_REMOVE;
      },
      new std::pair<WebKitWebView*, std::string>(view, address), nullptr);
}

// True when the host took the failure over: the engine then shows no error page of its own.
gboolean hand_failure_to_host(WebKitWebView* view, const char* uri, LoadFailure failure) {
  const auto address = internal::hooks().main_load_failed(uri ? uri : "", failure);
  if (!address) return FALSE;
  load_later(view, *address);
  return TRUE;
}

// A request the guard held back, or one the engine cancelled for a refused step, failed as
// its navigation was meant to.
bool was_held_back(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

// The one place that decides about a failed load of the main window's document: a failure of an
// outside address is the navigation policy's (the window keeps the page it shows), the
// cabinet's own go to the recovery (the offline view).
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* uri, GError* error,
                        gpointer) {
  // After the commit part of the page is shown already and the engine shows no error page.
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) return FALSE;
  internal::note_main_load_failed();
  if (event == WEBKIT_LOAD_STARTED && uri &&
      internal::hooks().main_outside_load_failed(uri, was_held_back(error),
                                                 internal::navigation_started_by_gesture(uri)))
    return TRUE;
  return hand_failure_to_host(view, uri, internal::load_failure_of(error));
}

// Never proceeds past the certificate: either the host loads something else or the engine
// shows its error page.
gboolean on_tls_failed(WebKitWebView* view, const char* uri, GTlsCertificate*, GTlsCertificateFlags,
                       gpointer) {
  internal::note_main_load_failed();
  return hand_failure_to_host(view, uri, LoadFailure::Tls);
}

WebProcessEnd end_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return WebProcessEnd::Crashed;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return WebProcessEnd::MemoryLimit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return WebProcessEnd::TerminatedByProgram;
  }
  return WebProcessEnd::Crashed;
}

// A new load starts a new web process; the page of the old one is gone for good.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) internal::note_web_process_ended();
  const char* shown = webkit_web_view_get_uri(view);
  if (const auto address =
          internal::hooks().main_web_process_ended(shown ? shown : "", end_reason(reason)))
    load_later(view, *address);
}

}  // namespace

namespace internal {

LoadFailure load_failure_of(const GError* error) {
  if (!error) return LoadFailure::Other;
  if (error->domain == WEBKIT_POLICY_ERROR) return LoadFailure::PolicyRefused;
  if (error->domain == WEBKIT_NETWORK_ERROR) return webkit_network_failure(error->code);
  if (error->domain == G_IO_ERROR) return io_failure(error->code);
  if (error->domain == G_RESOLVER_ERROR) return LoadFailure::NameNotResolved;
  if (error->domain == G_TLS_ERROR) return LoadFailure::Tls;
  return LoadFailure::Other;
}

void attach_page_recovery(WebKitWebView* view) {
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  // A page that shows is what tells a web process that works.
  internal::on_main_page_shown([](const char*) { internal::note_page_loaded(); });
}

}  // namespace internal
}  // namespace qv::platform
