// The engine hands the mouse's back and forward buttons (8 and 9) to pages as if they were the
// main button, so pages could never tell them apart. Pages expect them as the DOM's buttons 3
// and 4: the window keeps both buttons from the engine and delivers their release that way, at
// the pointer, where the bridge script takes them as one step back or forward.
#include "platform/gtk/page_tools/tools.h"
#include "platform/gtk/registry/registry.h"

namespace qv::platform::internal {
namespace {

constexpr guint back_button = 8;
constexpr guint forward_button = 9;

constexpr const char* mouseup_script_file = "/history-button.js";

void fill_in(std::string& script, std::string_view placeholder, const std::string& value) {
  for (size_t at = script.find(placeholder); at != std::string::npos;
       at = script.find(placeholder, at + value.size()))
    script.replace(at, placeholder.size(), value);
}

std::string mouseup_script(int dom_button, double x, double y) {
  static const std::string unfilled = page_script(mouseup_script_file);
  std::string script = unfilled;
  fill_in(script, "{{QV_BUTTON}}", std::to_string(dom_button));
  fill_in(script, "{{QV_X}}", std::to_string(x));
  fill_in(script, "{{QV_Y}}", std::to_string(y));
  return script;
}

gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer) {
  if (event->button != back_button && event->button != forward_button) return FALSE;
  if (event->type == GDK_BUTTON_RELEASE) {
    const int dom_button = event->button == back_button ? 3 : 4;
    const std::string script = mouseup_script(dom_button, event->x, event->y);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget), script.c_str(), -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
  return TRUE;
}

}  // namespace

void deliver_history_buttons(WebKitWebView* view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), nullptr);
}

}  // namespace qv::platform::internal
