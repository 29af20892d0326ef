// The main window: a GTK window around the web view, built from the rooms below it in one
// order, and what the host may do with it afterwards.
#include "platform/gtk/engine/engine.h"
#include "platform/gtk/navigation/navigation.h"
#include "platform/gtk/page_tools/page_tools.h"
#include "platform/gtk/window/command_channel.h"
#include "platform/gtk/window/downloads.h"
#include "platform/gtk/window/local_content.h"
#include "platform/gtk/window/web_context.h"
#include "platform/gtk/window/window_state.h"
#include "platform/gtk/window/window_theme.h"

namespace qv::platform {
namespace {

// Returns a reference the caller must release, or nullptr when there is no icon file or its bytes
// do not decode as an image.
GdkPixbuf* load_window_icon() {
  const auto png = internal::local_file("/icon.png");
  if (!png) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* icon = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns the pixbuf it hands out, so a reference of our own is taken before the
    // loader is released below; without it the icon would go with the loader.
    icon = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
  }
  g_object_unref(loader);
  return icon;
}

WebKitUserContentManager* build_user_content(const MainWindowSpec& spec) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // Both scripts go into the top frame only: frames embedded in a page get neither.
  internal::add_page_script(manager, *internal::local_file("/host-object.js"),
                            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);
  internal::add_page_script(manager, spec.initialization_script,
                            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);
  internal::take_download_links(manager, internal::program_script_world);
  return manager;
}

// The navigation's hooks go before the recovery's: both hear of a web process that ended, and
// the navigation forgets that process's guard first.
WebKitWebView* build_web_view(const MainWindowSpec& spec) {
  WebKitUserContentManager* manager = build_user_content(spec);
  // The context and the content manager can only be given while the view is constructed, so the
  // manager with its scripts has to be complete by now.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                            internal::main_web_context(), "user-content-manager",
                                            manager, nullptr));
  // The view holds its own reference to the manager; this drops the one from its creation.
  g_object_unref(manager);
  internal::attach_command_channel(view, spec.label);
  internal::refuse_permission_requests(view);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Set before the caller starts the first load, so that the first request already carries it.
  webkit_settings_set_user_agent(settings, spec.user_agent.c_str());
  internal::attach_main_navigation(view);
  internal::attach_page_recovery(view);
  return view;
}

// TRUE stops GTK's default handling, which would destroy the window; with FALSE the window is
// destroyed and on_destroy follows.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  const auto* label = static_cast<std::string*>(data);
  return internal::hooks().window_event(*label, WindowEvent::CloseRequested) ? TRUE : FALSE;
}

// The property notifies on losing the focus as well as on gaining it; only the gain is passed to
// the host.
void on_active_changed(GObject* window, GParamSpec*, gpointer data) {
  if (!gtk_window_is_active(GTK_WINDOW(window))) return;
  internal::hooks().window_event(*static_cast<std::string*>(data), WindowEvent::FocusGained);
}

void on_destroy(GtkWidget* widget, gpointer) { internal::forget_window(GTK_WINDOW(widget)); }

void apply_minimum_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = width;
  hints.min_height = height;
  // The mask makes GTK read the two minimum fields only, so the zeros in the rest of the struct
  // set no limit.
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

void set_window_icon(GtkWindow* window) {
  if (GdkPixbuf* icon = load_window_icon()) {
    gtk_window_set_icon(window, icon);
    // The default icon serves the program's other windows that set none of their own.
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
}

// The label the window's handlers are handed, kept on the window for as long as it lives.
std::string* keep_label_on(GtkWindow* window, const std::string& label) {
  auto* kept = new std::string(label);
  // The window frees the string when it is finalised, after its handlers are gone. Setting the key
  // again would free the old string at once, while the handlers still hold its pointer.
  g_object_set_data_full(G_OBJECT(window), internal::window_label_key, kept,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  return kept;
}

void watch_window_events(GtkWindow* window, std::string* label) {
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), label);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), label);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
}

// The window's state is kept by its label and reaches its view through the registry, so the
// window joins the registry before its state is restored and tracked.
void register_with_its_state(const std::string& label, GtkWindow* window, WebKitWebView* view) {
  internal::register_window({label, window, view});
  internal::restore_window_state(label, window);
  internal::track_window_state(label, window);
}

void load_start_page(WebKitWebView* view, const MainWindowSpec& spec) {
  const std::string start =
      std::string(local_scheme) + "://" + std::string(local_scheme_host) + "/" + spec.start_path;
  internal::wait_after_carried_failures();
  // True means the load has been held back, so it must not be started here as well.
  if (!internal::hold_load_while_waiting(view, start))
    webkit_web_view_load_uri(view, start.c_str());
}

}  // namespace

// Works on the registry and GTK directly, without on_main_thread, so it must be called on the
// event-loop thread. The result is inverted from what one may expect: nullopt is success, a text
// is the failure.
std::optional<std::string> create_main_window(const MainWindowSpec& spec) {
  if (internal::find_window(spec.label))
    return "a window labelled " + spec.label + " exists already";
  GtkWidget* widget = gtk_application_window_new(internal::application());
  if (!widget) return std::string("cannot create the window");
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.width, spec.height);
  apply_minimum_size(window, spec.min_width, spec.min_height);
  // The load starts the web process, which then takes longer to come up than the rest of the
  // window takes to build: it starts before the rest.
  WebKitWebView* view = build_web_view(spec);
  load_start_page(view, spec);
  set_window_icon(window);
  // Showing the window does not show its children, so the view is shown on its own, even when the
  // window stays hidden.
  gtk_widget_show(GTK_WIDGET(view));
  GtkWidget* page = internal::attach_page_tools(window, view);
  // A GTK window holds a single child, so the layers are nested: the view goes into the page
  // tools, and those into what carries the failure notice.
  gtk_container_add(GTK_CONTAINER(window), internal::with_failure_notice(window, page));
  watch_window_events(window, keep_label_on(window, spec.label));
  register_with_its_state(spec.label, window, view);
  internal::follow_desktop_color_scheme();
  if (spec.visible) gtk_widget_show(widget);
  return std::nullopt;
}

void present_window(const std::string& label) {
  // The label is captured by copy because the lambda may run after the caller has returned, and
  // the window is looked up only then, since it may have gone in between.
  internal::on_main_thread([label] {
    if (internal::RegisteredWindow* w = internal::find_window(label)) {
      gtk_window_deiconify(w->window);
      gtk_widget_show(GTK_WIDGET(w->window));
      // No user event's timestamp is at hand here, so the window manager may decide not to give
      // the focus.
      gtk_window_present_with_time(w->window, GDK_CURRENT_TIME);
    }
  });
}

void hide_window(const std::string& label) {
  internal::on_main_thread([label] {
    if (internal::RegisteredWindow* w = internal::find_window(label))
      gtk_widget_hide(GTK_WIDGET(w->window));
  });
}

void minimize_window(const std::string& label) {
  internal::on_main_thread([label] {
    if (internal::RegisteredWindow* w = internal::find_window(label)) gtk_window_iconify(w->window);
  });
}

void navigate_window(const std::string& label, const std::string& url) {
  internal::on_main_thread([label, url] {
    internal::RegisteredWindow* w = internal::find_window(label);
    // The null check comes first, so a missing window never reaches the wait. When the call
    // returns true, the load is not started here.
    if (w && !internal::load_ending_wait(w->view, url))
      webkit_web_view_load_uri(w->view, url.c_str());
  });
}

void evaluate_in_window(const std::string& label, const std::string& script) {
  internal::on_main_thread([label, script] {
    // The length -1 makes WebKit read up to the first NUL. With no world name the script runs in
    // the page's own world, and with no callback its result and its errors are dropped.
    if (internal::RegisteredWindow* w = internal::find_window(label))
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
  });
}

std::optional<bool> is_window_visible(const std::string& label) {
  internal::RegisteredWindow* w = internal::find_window(label);
  if (!w) return std::nullopt;
  // A window not yet realised has no GdkWindow; it then counts as not minimised and the widget's
  // own visibility decides.
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(w->window));
  const bool minimised = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
  // GTK still calls a minimised window visible, hence the second test: shown but minimised gives
  // false, as hidden does, while a missing window gives nullopt.
  return gtk_widget_get_visible(GTK_WIDGET(w->window)) && !minimised;
}

std::optional<bool> is_window_focused(const std::string& label) {
  internal::RegisteredWindow* w = internal::find_window(label);
  if (!w) return std::nullopt;
  return static_cast<bool>(gtk_window_is_active(w->window));
}

}  // namespace qv::platform
