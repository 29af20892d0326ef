// The host channel in the web process: the program's channel script runs in a script world of
// its own in each top-level document and hands each call to this extension, which sends it to
// the window as a message of the engine's own, and the answer back.
//
// The engine's script message handlers convert every message and reply through a JavaScript
// engine of their own, built afresh in both processes when the last call is ten seconds old:
// with a call a minute from the hidden page's feed, that was a third of the hidden program's CPU.
// Here the call stays text and the page's own JavaScript engine does the rest.
#include "platform/gtk/web_extension/host_calls.h"

#include <string>

#include "platform/gtk/web_extension/host_call_messages.h"

namespace qv::platform::host_calls {
namespace {

namespace messages = qv::platform::host_call_messages;

// Set on the channel world's global of a document once the channel runs there; the page's own
// scripts live in another world and cannot see or set it.
constexpr const char* installed_mark = "__qvHostChannelInstalled";

struct Channel {
  WebKitWebExtension* extension = nullptr;
  WebKitScriptWorld* world = nullptr;
  std::string script;  // evaluates to a function that takes the native post function
};

Channel& channel() {
  static Channel c;
  return c;
}

// One call on its way: the page's promise callbacks, kept until the window answers.
struct PendingCall {
  JSCValue* resolve;
  JSCValue* reject;
};

void settle(PendingCall* call, JSCValue* callback, const char* text) {
  g_object_unref(jsc_value_function_call(callback, G_TYPE_STRING, text, G_TYPE_NONE));
  // A page's broken answer handler is the page's affair, not the next document's.
  jsc_context_clear_exception(jsc_value_get_context(callback));
  g_object_unref(call->resolve);
  g_object_unref(call->reject);
  delete call;
}

void on_answer(GObject* page, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  WebKitUserMessage* answer =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  if (error) {
    settle(call, call->reject, error->message);
    g_error_free(error);
    return;
  }
  const std::string text = messages::text_of(webkit_user_message_get_parameters(answer));
  g_object_unref(answer);
  if (text.empty())
    settle(call, call->reject, "the window gave no answer");
  else
    settle(call, call->resolve, text.c_str());
}

// The native side of the channel script's post(text, resolve, reject).
void post(const char* text, JSCValue* resolve, JSCValue* reject, gpointer page_id) {
  WebKitWebPage* page = webkit_web_extension_get_page(
      channel().extension, static_cast<guint64>(GPOINTER_TO_SIZE(page_id)));
  auto* call = new PendingCall{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  if (!page) {
    settle(call, call->reject, "the page is gone");
    return;
  }
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(messages::call, g_variant_new_string(text ? text : "")),
      nullptr, on_answer, call);
}

bool already_installed(JSCContext* context) {
  JSCValue* mark = jsc_context_get_value(context, installed_mark);
  const bool installed = jsc_value_is_boolean(mark) && jsc_value_to_boolean(mark);
  g_object_unref(mark);
  return installed;
}

void install(JSCContext* context, WebKitWebPage* page) {
  JSCValue* start = jsc_context_evaluate(context, channel().script.data(),
                                         static_cast<gssize>(channel().script.size()));
  JSCValue* native = jsc_value_new_function(
      context, nullptr, G_CALLBACK(post), GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr,
      G_TYPE_NONE, 3, G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  if (jsc_value_is_function(start))
    g_object_unref(jsc_value_function_call(start, JSC_TYPE_VALUE, native, G_TYPE_NONE));
  if (JSCException* exception = jsc_context_get_exception(context))
    g_warning("quorvane: the host channel did not start: %s", jsc_exception_get_message(exception));
  JSCValue* mark = jsc_value_new_boolean(context, TRUE);
  jsc_context_set_value(context, installed_mark, mark);
  g_object_unref(mark);
  g_object_unref(native);
  g_object_unref(start);
}

// Each new document of the page's main frame gets the channel, before any of its scripts run.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, channel().world);
  if (!already_installed(context)) install(context, page);
  g_object_unref(context);
}

}  // namespace

void start(WebKitWebExtension* extension, const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) {
    g_warning("quorvane: the host channel was given no script; the page cannot reach the window");
    return;
  }
  Channel& c = channel();
  c.extension = extension;
  c.script = g_variant_get_string(data, nullptr);
  c.world = webkit_script_world_new_with_name("qv-host-channel");
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}

}  // namespace qv::platform::host_calls
