// The page zoom of the window: the view keeps its level from page to page, the start page and
// the offline view included; the window state remembers it across runs.
#include <cmath>

#include "platform/gtk/page_tools/tools.h"
#include "platform_rules/page_zoom.h"

namespace qv::platform::internal {
namespace {

constexpr const char* scrolled_key = "qv-zoom-scrolled";

void step_zoom(WebKitWebView* view, int steps) {
  double level = webkit_web_view_get_zoom_level(view);
  for (; steps > 0; --steps) level = zoom_in(level);
  for (; steps < 0; ++steps) level = zoom_out(level);
  webkit_web_view_set_zoom_level(view, level);
}

// A touchpad scrolls in fractions of a wheel's notch: they add up to whole steps.
int smooth_steps(WebKitWebView* view, double delta_y) {
  auto* scrolled = static_cast<double*>(g_object_get_data(G_OBJECT(view), scrolled_key));
  if (!scrolled) {
    scrolled = new double(0);
    g_object_set_data_full(G_OBJECT(view), scrolled_key, scrolled,
                           [](gpointer p) { delete static_cast<double*>(p); });
  }
  *scrolled -= delta_y;
  const double whole = std::trunc(*scrolled);
  *scrolled -= whole;
  return static_cast<int>(whole);
}

// Ctrl and the wheel zoom the page instead of reaching it.
gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer) {
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  switch (event->direction) {
    case GDK_SCROLL_UP:
      step_zoom(view, 1);
      return TRUE;
    case GDK_SCROLL_DOWN:
      step_zoom(view, -1);
      return TRUE;
    case GDK_SCROLL_SMOOTH:
      step_zoom(view, smooth_steps(view, event->delta_y));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void attach_page_zoom(WebKitWebView* view) {
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), nullptr);
}

void change_page_zoom(WebKitWebView* view, WindowCommand command) {
  if (command == WindowCommand::ZoomReset)
    webkit_web_view_set_zoom_level(view, default_zoom);
  else
    step_zoom(view, command == WindowCommand::ZoomIn ? 1 : -1);
}

}  // namespace qv::platform::internal
