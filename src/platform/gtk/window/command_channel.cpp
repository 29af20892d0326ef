// Page-to-host calls: the channel hands the host the message text and what the engine knows
// about its sender (window, shown address); the host checks and decides. The calls arrive from
// the web process's extension (web_extension/host_calls.cpp) as the engine's user messages.
#include <atomic>
#include <cstring>

#include "platform/gtk/web_extension/host_call_messages.h"
#include "platform/gtk/window/command_channel.h"

namespace qv::platform::internal {
namespace {

namespace messages = qv::platform::host_call_messages;

// Takes the message's reference: answered and released on the event-loop thread only, because
// the reply object may be answered or dropped on a worker thread.
void return_to_page(WebKitUserMessage* message, const std::string& text) {
  webkit_user_message_send_reply(
      message, webkit_user_message_new(messages::answer, g_variant_new_string(text.c_str())));
  g_object_unref(message);
}

// Answers the page's promise once; a reply dropped without an answer rejects it.
class WebKitCommandReply final : public CommandReply {
 public:
  // On the event-loop thread, where the message arrived.
  explicit WebKitCommandReply(WebKitUserMessage* message)
      : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}
  ~WebKitCommandReply() override { reject("the host gave no answer"); }
  void resolve(const nlohmann::ordered_json& value) override {
    send({{"ok", true}, {"value", value}});
  }
  void reject(const std::string& error) override { send({{"ok", false}, {"error", error}}); }

 private:
  void send(const nlohmann::ordered_json& envelope) {
    if (answered_.exchange(true)) return;
    // Invalid UTF-8 from a handler must not throw here, nor reach the message as such.
    std::string text =
        envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    on_main_thread([message = message_, text = std::move(text)] { return_to_page(message, text); });
  }

  WebKitUserMessage* const message_;
  std::atomic<bool> answered_{false};
};

struct Channel {
  std::string window_label;
};

std::optional<std::string> current_page_of(const std::string& label) {
  RegisteredWindow* w = find_window(label);
  if (!w) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(w->view);
  return uri ? std::optional<std::string>(uri) : std::nullopt;
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (std::strcmp(webkit_user_message_get_name(message), messages::call) != 0) return FALSE;
  const Channel& channel = *static_cast<Channel*>(data);
  // Our channel script posts text; anything else is no call, and the host rejects an empty
  // text as malformed.
  hooks().command(messages::text_of(webkit_user_message_get_parameters(message)),
                  {channel.window_label, current_page_of(channel.window_label)},
                  std::make_shared<WebKitCommandReply>(message));
  return TRUE;
}

}  // namespace

void attach_command_channel(WebKitWebView* view, const std::string& window_label) {
  auto* channel = new Channel{window_label};
  g_signal_connect_data(
      view, "user-message-received", G_CALLBACK(on_user_message), channel,
      [](gpointer p, GClosure*) { delete static_cast<Channel*>(p); }, G_CONNECT_DEFAULT);
}

}  // namespace qv::platform::internal
