// Page-to-host calls: the channel hands the host the message text and what the engine knows
// about its sender (window, shown address); the host checks and decides.
#include <atomic>

#include "platform/gtk/window/window_parts.h"

namespace qv::platform::internal {
namespace {

// The engine's side of one call. Its references are taken and released on the event-loop
// thread only, because the reply object may be answered or dropped on a worker thread.
struct EngineReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void return_to_page(EngineReply engine, const std::string& text) {
  JSCValue* value = jsc_value_new_string(engine.context, text.c_str());
  webkit_script_message_reply_return_value(engine.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(engine.reply);
  g_object_unref(engine.context);
}

// Answers the page's promise once; a reply dropped without an answer rejects it.
class WebKitCommandReply final : public CommandReply {
 public:
  // On the event-loop thread, where the message arrived.
  WebKitCommandReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : engine_{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))} {}
  ~WebKitCommandReply() override { reject("the host gave no answer"); }
  void resolve(const nlohmann::ordered_json& value) override {
    send({{"ok", true}, {"value", value}});
  }
  void reject(const std::string& error) override { send({{"ok", false}, {"error", error}}); }

 private:
  void send(const nlohmann::ordered_json& envelope) {
    if (answered_.exchange(true)) return;
    // Invalid UTF-8 from a handler must not throw here.
    std::string text =
        envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    on_main_thread([engine = engine_, text = std::move(text)] { return_to_page(engine, text); });
  }

  const EngineReply engine_;
  std::atomic<bool> answered_{false};
};

struct Channel {
  std::string window_label;
};

std::optional<std::string> current_page_of(const std::string& label) {
  ShellWindow* w = find_window(label);
  if (!w) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(w->view);
  return uri ? std::optional<std::string>(uri) : std::nullopt;
}

// Our channel script posts text; any other value is no call, and the host rejects an empty
// text as malformed.
std::string message_text(JSCValue* value) {
  if (!jsc_value_is_string(value)) return {};
  gchar* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  return message;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const Channel& channel = *static_cast<Channel*>(data);
  hooks().command(message_text(value),
                  {channel.window_label, current_page_of(channel.window_label)},
                  std::make_shared<WebKitCommandReply>(reply, jsc_value_get_context(value)));
  return TRUE;
}

}  // namespace

void attach_command_channel(WebKitUserContentManager* manager, const std::string& window_label) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "qvHost",
                                                                         "qvhost");
  auto* channel = new Channel{window_label};
  g_signal_connect_data(
      manager, "script-message-with-reply-received::qvHost", G_CALLBACK(on_message), channel,
      [](gpointer p, GClosure*) { delete static_cast<Channel*>(p); }, G_CONNECT_DEFAULT);
}

}  // namespace qv::platform::internal
