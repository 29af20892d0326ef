// A hidden window shown minimised, without taking the focus, and whether the user has left it
// alone since.
#include "platform/gtk/registry/registry.h"

namespace qv::platform {
namespace {

constexpr const char* minimized_show_key = "qv-minimized-show";

// What became of a window that show_window_minimized showed.
struct MinimizedShow {
  bool minimised = false;  // the window manager has minimised it
  bool touched = false;    // it had the focus, or was un-minimised after that
};

gboolean iconify_once_mapped(GtkWidget* widget, GdkEvent*, gpointer);

// Later maps, also of a window hidden again before its map, take the focus and stay up.
void end_minimized_map(GtkWidget* widget, gpointer = nullptr) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(iconify_once_mapped),
                                       nullptr);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(end_minimized_map),
                                       nullptr);
  gtk_window_set_focus_on_map(GTK_WINDOW(widget), TRUE);
}

// Minimised once mapped: a window manager honours that request from a shown window, where a
// hidden window's wish to start minimised is only a hint.
gboolean iconify_once_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
  end_minimized_map(widget);
  gtk_window_iconify(GTK_WINDOW(widget));
  return FALSE;
}

gboolean note_minimised_or_restored(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* show = static_cast<MinimizedShow*>(data);
  if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
  if (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED)
    show->minimised = true;
  else if (show->minimised)
    show->touched = true;
  return FALSE;
}

gboolean note_focus(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<MinimizedShow*>(data)->touched = true;
  return FALSE;
}

// Everything that brings the window back to the user goes through the focus or un-minimising:
// moves, resizes and input need one of them first.
void watch_minimized_show(GtkWindow* window) {
  if (gpointer earlier = g_object_get_data(G_OBJECT(window), minimized_show_key))
    g_signal_handlers_disconnect_by_data(window, earlier);
  auto* show = new MinimizedShow;
  g_object_set_data_full(G_OBJECT(window), minimized_show_key, show,
                         [](gpointer p) { delete static_cast<MinimizedShow*>(p); });
  g_signal_connect(window, "window-state-event", G_CALLBACK(note_minimised_or_restored), show);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(note_focus), show);
}

}  // namespace

void show_window_minimized(const std::string& label) {
  internal::on_main_thread([label] {
    internal::RegisteredWindow* w = internal::find_window(label);
    if (!w || gtk_widget_get_visible(GTK_WIDGET(w->window))) return;
    watch_minimized_show(w->window);
    gtk_window_set_focus_on_map(w->window, FALSE);
    g_signal_connect(w->window, "map-event", G_CALLBACK(iconify_once_mapped), nullptr);
    g_signal_connect(w->window, "hide", G_CALLBACK(end_minimized_map), nullptr);
    gtk_widget_show(GTK_WIDGET(w->window));
  });
}

std::optional<bool> is_window_untouched(const std::string& label) {
  internal::RegisteredWindow* w = internal::find_window(label);
  if (!w) return std::nullopt;
  const auto* show =
      static_cast<const MinimizedShow*>(g_object_get_data(G_OBJECT(w->window), minimized_show_key));
  return show && !show->touched;
}

}  // namespace qv::platform
