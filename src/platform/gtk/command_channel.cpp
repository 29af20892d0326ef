// Page-to-host calls: the permission check happens here, from what the engine knows
// about the caller, before any host code sees the call.
#include "core/permissions.h"
#include "platform/gtk/shell_internal.h"

namespace qv::platform::internal {
namespace {

// Answers the page's promise once; a reply dropped without an answer rejects it.
class WebKitCommandReply final : public CommandReply {
 public:
  // Both objects get a reference of their own, so the answer can be given after the signal handler
  // has returned.
  WebKitCommandReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~WebKitCommandReply() override {
    // reply_ is still set only when neither resolve nor reject has been called.
    if (reply_) send({{"ok", false}, {"error", "the host gave no answer"}});
    g_object_unref(context_);
  }
  void resolve(const nlohmann::ordered_json& value) override {
    send({{"ok", true}, {"value", value}});
  }
  void reject(const std::string& error) override { send({{"ok", false}, {"error", error}}); }

 private:
  void send(const nlohmann::ordered_json& envelope) {
    // Taking the pointer out makes the first answer the only one: later calls find null and
    // return. The reference moves to the queued callback, which releases it.
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    if (!reply) return;
    // The callback may run after this object is gone, so it holds its own reference to the
    // context.
    auto* context = JSC_CONTEXT(g_object_ref(context_));
    // Invalid UTF-8 from a handler must not throw here.
    std::string text =
        envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    on_main_thread([reply, context, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

struct Channel {
  std::string window_label;
};

// The address comes from the web view, not from the message. It is empty when the window has gone
// or has no address yet.
std::optional<std::string> current_page_of(const std::string& label) {
  ShellWindow* w = find_window(label);
  if (!w) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(w->view);
  return uri ? std::optional<std::string>(uri) : std::nullopt;
}

void dispatch(const Channel& channel, const nlohmann::json& message,
              std::shared_ptr<CommandReply> reply) {
  const std::string name = message.value("cmd", "");
  const std::string caller = message.value("page", "");
  const auto page = current_page_of(channel.window_label);
  // The address the message gives only has to match the shown document. The grants are then
  // checked against the view's own address, so a message cannot pick the page it is judged as.
  if (!page || !is_call_from_shown_document(*page, caller) ||
      !is_command_permitted(config().grants, channel.window_label, *page, name)) {
    return reply->reject("command " + name + " not allowed for this page");
  }
  // The test for "args" is needed because indexing a const object with an absent key is undefined.
  CommandCall call{name, message.contains("args") ? message["args"] : nlohmann::json::object(),
                   channel.window_label};
  // False from the host means that it has no such command.
  if (!hooks().command(call, reply)) reply->reject("command " + name + " not found");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  // Shared ownership lets a handler keep the reply and answer later. When the last holder drops it
  // unanswered, the destructor rejects the promise.
  auto answer = std::make_shared<WebKitCommandReply>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    answer->reject("malformed command call");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  // With exceptions off, bad JSON gives a discarded value, which is not an object and so takes the
  // same branch as a number or a list.
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (!message.is_object()) {
    answer->reject("malformed command call");
    return TRUE;
  }
  dispatch(*static_cast<Channel*>(data), message, answer);
  return TRUE;
}

}  // namespace

void attach_command_channel(WebKitUserContentManager* manager, const std::string& window_label) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "qvHost",
                                                                         "qvhost");
  // The signal connection owns the channel and deletes it when the handler is disconnected, which
  // includes the manager's end.
  auto* channel = new Channel{window_label};
  g_signal_connect_data(
      manager, "script-message-with-reply-received::qvHost", G_CALLBACK(on_message), channel,
      [](gpointer p, GClosure*) { delete static_cast<Channel*>(p); }, G_CONNECT_DEFAULT);
}

}  // namespace qv::platform::internal
