// A key the page leaves alone comes back from the engine to the window a moment later, and the
// engine lets the next key that reaches the web view pass by the page on its account. One that
// comes back after a shortcut has moved the focus (the find bar, the print dialog) never reaches
// the view, and the engine would then take the user's next key from the page: the window hands
// such a key to the view itself.
#include <algorithm>
#include <deque>

#include "platform/gtk/page_tools/tools.h"

namespace qv::platform::internal {
namespace {

constexpr const char* returned_keys_key = "qv-returned-keys";
// The engine answers for keys in order, within moments: the latest few are plenty.
constexpr size_t keys_remembered = 32;

// What tells a key press from another; the engine hands back a copy of the press it was given.
struct KeyMark {
  guint32 time = 0;
  guint16 keycode = 0;
  guint keyval = 0;
  guint state = 0;
  bool operator==(const KeyMark&) const = default;
};

KeyMark mark_of(const GdkEventKey* event) {
  return {event->time, event->hardware_keycode, event->keyval, event->state};
}

struct ReturnedKeys {
  WebKitWebView* view = nullptr;
  guint signal = 0;
  gulong hook = 0;
  std::deque<KeyMark> at_page;  // passed to the page, not yet back
  bool handing_over = false;
};

// A key press goes to the toplevel window first, which passes it on to its focus.
bool will_reach(GtkWidget* first, WebKitWebView* view) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return first == toplevel && GTK_IS_WINDOW(toplevel) &&
         gtk_window_get_focus(GTK_WINDOW(toplevel)) == GTK_WIDGET(view);
}

void remember(ReturnedKeys& keys, const KeyMark& mark) {
  keys.at_page.push_back(mark);
  if (keys.at_page.size() > keys_remembered) keys.at_page.pop_front();
}

// Every widget's key presses pass here, before any handler.
gboolean on_key_press(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
  auto& keys = *static_cast<ReturnedKeys*>(data);
  if (keys.handing_over || count < 2) return TRUE;
  auto* widget = GTK_WIDGET(g_value_get_object(&values[0]));
  auto* event = static_cast<GdkEventKey*>(g_value_get_boxed(&values[1]));
  const KeyMark mark = mark_of(event);
  const auto returned = std::find(keys.at_page.begin(), keys.at_page.end(), mark);
  if (widget == GTK_WIDGET(keys.view)) {
    if (returned == keys.at_page.end())
      remember(keys, mark);
    else
      keys.at_page.erase(returned);
    return TRUE;
  }
  if (returned == keys.at_page.end() || will_reach(widget, keys.view)) return TRUE;
  keys.at_page.erase(returned);
  keys.handing_over = true;
  gtk_widget_event(GTK_WIDGET(keys.view), reinterpret_cast<GdkEvent*>(event));
  keys.handing_over = false;
  return TRUE;
}

void forget(gpointer data) {
  auto* keys = static_cast<ReturnedKeys*>(data);
  g_signal_remove_emission_hook(keys->signal, keys->hook);
  delete keys;
}

}  // namespace

void return_keys_to_page(WebKitWebView* view) {
  auto* keys = new ReturnedKeys;
  keys->view = view;
  keys->signal = g_signal_lookup("key-press-event", GTK_TYPE_WIDGET);
  keys->hook = g_signal_add_emission_hook(keys->signal, 0, on_key_press, keys, nullptr);
  g_object_set_data_full(G_OBJECT(view), returned_keys_key, keys, forget);
}

}  // namespace qv::platform::internal
