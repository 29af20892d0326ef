// The window's shortcuts come before the page: a key that is one of them never reaches it. Keys
// are matched by the key pressed, so they also work while a Ukrainian layout is active.
#include <vector>

#include "platform/gtk/page_tools/tools.h"
#include "platform/gtk/registry/registry.h"

namespace qv::platform::internal {
namespace {

static_assert(keysym::plus == GDK_KEY_plus && keysym::minus == GDK_KEY_minus &&
              keysym::equal == GDK_KEY_equal && keysym::digit_0 == GDK_KEY_0);
static_assert(keysym::f == GDK_KEY_f && keysym::g == GDK_KEY_g && keysym::p == GDK_KEY_p &&
              keysym::q == GDK_KEY_q && keysym::r == GDK_KEY_r);
static_assert(keysym::f3 == GDK_KEY_F3 && keysym::f5 == GDK_KEY_F5 &&
              keysym::keypad_add == GDK_KEY_KP_Add &&
              keysym::keypad_subtract == GDK_KEY_KP_Subtract && keysym::keypad_0 == GDK_KEY_KP_0);

// What the key types unshifted in each of the desktop's layouts, in their order.
std::vector<std::uint32_t> key_in_layouts(GdkEventKey* event) {
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint count = 0;
  std::vector<std::uint32_t> symbols;
  if (!gdk_keymap_get_entries_for_keycode(keymap, event->hardware_keycode, &keys, &keyvals, &count))
    return symbols;
  for (gint i = 0; i < count; ++i)
    if (keys[i].level == 0) symbols.push_back(keyvals[i]);
  g_free(keys);
  g_free(keyvals);
  return symbols;
}

KeyModifiers modifiers_of(const GdkEventKey* event) {
  const guint held = event->state & gtk_accelerator_get_default_mod_mask();
  return {.control = (held & GDK_CONTROL_MASK) != 0,
          .shift = (held & GDK_SHIFT_MASK) != 0,
          .alt = (held & GDK_MOD1_MASK) != 0,
          .super = (held & (GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK)) != 0};
}

// The start page's offline view retries at once, as its button does: reloading it would wait out
// the countdown the window may have asked it for.
constexpr const char* retry_script =
    "(function(){var b=document.getElementById('retry');if(b)b.click();else location.reload();})()";

void reload_page(WebKitWebView* view) {
  const char* shown = webkit_web_view_get_uri(view);
  const char* scheme = shown ? g_uri_peek_scheme(shown) : nullptr;
  if (scheme && local_scheme == scheme)
    webkit_web_view_evaluate_javascript(view, retry_script, -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  else
    webkit_web_view_reload(view);
}

// Ctrl+Q goes to the host, which quits with it only while no tray offers "Вийти"; otherwise the
// page gets the keys as usual.
bool run_window_command(WebKitWebView* view, WindowCommand command) {
  switch (command) {
    case WindowCommand::ZoomIn:
    case WindowCommand::ZoomOut:
    case WindowCommand::ZoomReset:
      change_page_zoom(view, command);
      return true;
    case WindowCommand::Find:
      open_find_bar(view);
      return true;
    case WindowCommand::FindNext:
    case WindowCommand::FindPrevious:
      find_again(view, command == WindowCommand::FindPrevious);
      return true;
    case WindowCommand::Print:
      print_page(view);
      return true;
    case WindowCommand::Reload:
      reload_page(view);
      return true;
    case WindowCommand::Quit:
      return hooks().quit_shortcut();
  }
  return false;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer view) {
  const auto command =
      window_command(shortcut_keysym(event->keyval, key_in_layouts(event)), modifiers_of(event));
  return command && run_window_command(WEBKIT_WEB_VIEW(view), *command);
}

}  // namespace

void attach_window_keys(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), view);
}

}  // namespace qv::platform::internal
