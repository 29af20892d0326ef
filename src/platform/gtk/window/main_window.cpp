/*
 * Builds the program's main window around a web view and then steers it by its label.
 * create_main_window joins the shared web context, the user scripts, the policy handlers and the
 * page, registers the window, and loads the start address unless a wait holds it. Calls that
 * change a window go through on_main_thread and look the label up there, so an unknown label does
 * nothing; the queries look it up directly and answer nullopt. Window signals go back to the host
 * through its hooks. The web context and the theme choice belong to the whole program, not to one
 * window.
 */
#include "core/permissions.h"
#include "platform/gtk/desktop/desktop.h"
#include "platform/gtk/window/engine_failures.h"
#include "platform/gtk/window/page_recovery.h"
#include "platform/gtk/window/page_tools.h"
#include "platform/gtk/window/window_parts.h"

namespace qv::platform {
namespace {

using internal::ShellWindow;

// The script world for download links, pasted images and spelling. Scripts in a named world see
// the page's document but share no JavaScript variables with the page.
constexpr const char* host_world = "qvhost";

// The caller owns the returned reference. Null means that the file is missing or did not decode.
GdkPixbuf* load_window_icon() {
  const auto png = internal::local_file("/icon.png");
  if (!png) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* icon = nullptr;
  // A failed write closes the loader by itself, so skipping the close call then leaves nothing
  // open.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns the image, so it needs a reference of its own to outlive the loader.
    icon = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
  }
  g_object_unref(loader);
  return icon;
}

// The cabinet's cookies and storage live in the program's own folders and survive a restart,
// so the user stays signed in.
WebKitWebsiteDataManager* persistent_website_data() {
  // GLib always answers these folders (falling back to HOME), so the folders exist as paths.
  const std::string data = (*internal::app_folder(g_get_user_data_dir()) / "webview").string();
  const std::string cache = (*internal::app_folder(g_get_user_cache_dir()) / "webview").string();
  // The folders can be set only while the manager is constructed, so both paths are worked out
  // first. The caller owns the manager.
  auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  const std::string cookies = data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return manager;
}

// The web process measures its own footprint by reading all of /proc/self/smaps, about 20 ms
// of CPU each time, every 30 s by default: most of what a hidden, idle program costs. Measuring
// every 5 minutes is enough for one cabinet page.
constexpr double footprint_poll_seconds = 300;

WebKitMemoryPressureSettings* relaxed_memory_pressure_settings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(settings, footprint_poll_seconds);
  return settings;
}

}  // namespace

// What the monitor did for us: at 90 % of the system's memory in use it asked the web process to
// drop its caches. The web process still measures its own footprint (above) and drops them when
// that grows, which is what one cabinet page needs; the kernel deals with the rest of the system.
void internal::stop_engine_memory_monitor() {
  // Call this before other threads start: it changes the environment of the whole process, which
  // they might be reading. TRUE replaces an inherited value.
  g_setenv(internal::engine_memory_monitor_variable, "1", TRUE);
}

namespace {

WebKitWebContext* shared_web_context() {
  // Built on the first call and kept until the program ends, so every later call gets the same
  // context with its handlers connected once.
  static WebKitWebContext* context = [] {
    WebKitWebsiteDataManager* data = persistent_website_data();
    WebKitMemoryPressureSettings* pressure = relaxed_memory_pressure_settings();
    auto* c = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                              "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data);
    // This has to come before the context's first web process, because the sandbox cannot be
    // changed after one has started.
    internal::choose_confinement(c);
    internal::register_local_content(c, internal::config());
    internal::load_navigation_guard(c);
    internal::watch_downloads(c);
    return c;
  }();
  return context;
}

// A null `world` puts the script into the page's own world. It runs at document start, before the
// page's own scripts, and not in frames.
void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source,
                          const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

WebKitUserContentManager* build_user_content(const MainWindowSpec& spec) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // Scripts for the same moment run in the order they are added, so the host object's script has
  // run when the initialization script starts.
  add_top_frame_script(manager, *internal::local_file("/host-object.js"), nullptr);
  add_top_frame_script(manager, spec.initialization_script, nullptr);
  internal::take_download_links(manager, host_world);
  internal::hand_pasted_images_to_pages(manager, host_world);
  return manager;
}

// The engine already keeps web pages out of our local scheme; this refuses any way round it.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Only these two types come with a navigation decision, which the cast below relies on. FALSE
  // leaves the others to later handlers and the engine's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const char* shown = webkit_web_view_get_uri(view);
  if (may_enter_local_content(shown ? shown : "", target ? target : "")) return FALSE;
  // The decision is answered here, so TRUE must follow to keep other handlers from answering it
  // again.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

WebKitWebView* build_web_view(const MainWindowSpec& spec) {
  WebKitUserContentManager* manager = build_user_content(spec);
  // The context and the content manager can be given only at construction. The view keeps its own
  // reference to the manager, so ours is dropped. The view itself is returned with a floating
  // reference, which the container it is put into takes over.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared_web_context(),
                                   "user-content-manager", manager, nullptr));
  g_object_unref(manager);
  internal::attach_command_channel(view, spec.label);
  internal::deliver_history_buttons(view);
  internal::refuse_permission_requests(view);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_user_agent(settings, spec.user_agent.c_str());
  // Connected before attach_main_navigation, so a handler added there for the same signal runs
  // only for navigations this one let through.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  internal::attach_main_navigation(view);
  internal::attach_page_recovery(view);
  internal::attach_page_zoom(view);
  internal::attach_printing(view);
  internal::attach_page_menu(view);
  internal::choose_files_for_pages(view);
  return view;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  const auto* label = static_cast<std::string*>(data);
  // TRUE stops GTK's default handling, which would destroy the window: when the host takes the
  // close request, the window lives on.
  return internal::hooks().window_event(*label, WindowEvent::CloseRequested) ? TRUE : FALSE;
}

void on_active_changed(GObject* window, GParamSpec*, gpointer data) {
  // The property changes on gaining and on losing the focus; only the gain is reported.
  if (!gtk_window_is_active(GTK_WINDOW(window))) return;
  internal::hooks().window_event(*static_cast<std::string*>(data), WindowEvent::FocusGained);
}

// Takes the window out of the registry as it goes, so that later lookups do not find a dead
// pointer.
void on_destroy(GtkWidget* widget, gpointer) { internal::forget_window(GTK_WINDOW(widget)); }

// The two sources of the theme are kept apart, so that going back to FollowSystem finds the
// desktop's latest value.
struct ThemeChoice {
  WindowTheme window = WindowTheme::FollowSystem;
  internal::ColorScheme desktop = internal::ColorScheme::NoPreference;
};

ThemeChoice& theme_choice() {
  static ThemeChoice instance;
  return instance;
}

// Whether the dark variant is wanted; nullopt leaves it to GTK's own setting.
std::optional<bool> wants_dark_variant(const ThemeChoice& choice) {
  using internal::ColorScheme;
  // A fixed window theme outranks the desktop: Dark with NoPreference gives true. FollowSystem
  // with PreferDark gives true, and FollowSystem with NoPreference gives nullopt.
  if (choice.window != WindowTheme::FollowSystem) return choice.window == WindowTheme::Dark;
  if (choice.desktop == ColorScheme::NoPreference) return std::nullopt;
  return choice.desktop == ColorScheme::PreferDark;
}

// GTK 3 has one dark-variant switch for the whole program; it is also what the web
// view reports to pages as the preferred colour scheme.
void apply_theme_choice() {
  GtkSettings* settings = gtk_settings_get_default();
  // Resetting, unlike setting FALSE, drops the program's own value, so the user's GTK
  // configuration decides again.
  if (const auto dark = wants_dark_variant(theme_choice()))
    g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(*dark), nullptr);
  else
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
}

void on_desktop_color_scheme(internal::ColorScheme scheme) {
  // Stored even while a fixed window theme hides its effect.
  theme_choice().desktop = scheme;
  apply_theme_choice();
}

void apply_minimum_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = width;
  hints.min_height = height;
  // The mask makes GTK read only the two minimum fields; the zeros in the others set no limit.
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

}  // namespace

// Answers nullopt on success and the reason on failure. Labels must be unique, since all later
// calls find the window by its label.
std::optional<std::string> create_main_window(const MainWindowSpec& spec) {
  if (internal::find_window(spec.label))
    return "a window labelled " + spec.label + " exists already";
  GtkWidget* widget = gtk_application_window_new(internal::application());
  if (!widget) return std::string("cannot create the window");
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.width, spec.height);
  apply_minimum_size(window, spec.min_width, spec.min_height);
  if (GdkPixbuf* icon = load_window_icon()) {
    gtk_window_set_icon(window, icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  WebKitWebView* view = build_web_view(spec);
  internal::check_spelling_on_demand(widget, view, host_world);
  // Showing the window does not show its children, so the view is shown on its own.
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window),
                    internal::with_failure_notice(window, internal::page_with_find_bar(view)));

  // The window owns this string and frees it at its own end, so the handlers below can use the raw
  // pointer for as long as the window lives.
  auto* label = new std::string(spec.label);
  g_object_set_data_full(G_OBJECT(window), "qv-label", label,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), label);
  internal::attach_window_keys(window, view);
  internal::return_keys_to_page(view);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), label);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  internal::register_window({spec.label, window, view});
  // Restoring comes before tracking, so tracking starts from the restored state.
  internal::restore_window_state(spec.label, window);
  internal::track_window_state(spec.label, window);

  // start_path comes without a leading slash: "index.html" becomes the path "/index.html".
  const std::string start =
      std::string(shell_scheme) + "://" + std::string(shell_scheme_host) + "/" + spec.start_path;
  // A held address is loaded later by the wait, so loading it here as well would start a web
  // process too early.
  if (!internal::hold_load_while_waiting(view, start))
    webkit_web_view_load_uri(view, start.c_str());
  internal::watch_desktop_color_scheme(on_desktop_color_scheme);
  // A window that is not visible is still complete and its page loads; present_window or
  // show_window_minimized can show it later.
  if (spec.visible) gtk_widget_show(widget);
  return std::nullopt;
}

void present_window(const std::string& label) {
  internal::on_main_thread([label] {
    if (ShellWindow* w = internal::find_window(label)) {
      // Undoing the minimising serves a window that is shown but minimised, and showing serves a
      // hidden one. Presenting then raises it and asks for the focus.
      gtk_window_deiconify(w->window);
      gtk_widget_show(GTK_WIDGET(w->window));
      gtk_window_present_with_time(w->window, GDK_CURRENT_TIME);
    }
  });
}

void hide_window(const std::string& label) {
  internal::on_main_thread([label] {
    if (ShellWindow* w = internal::find_window(label)) gtk_widget_hide(GTK_WIDGET(w->window));
  });
}

namespace {

constexpr const char* minimized_show_key = "qv-minimized-show";

// What became of a window that show_window_minimized showed.
struct MinimizedShow {
  bool minimised = false;  // the window manager has minimised it
  bool touched = false;    // it had the focus, or was un-minimised after that
};

// Declared ahead because end_minimized_map disconnects this handler, while the handler itself
// calls end_minimized_map.
gboolean iconify_once_mapped(GtkWidget* widget, GdkEvent*, gpointer);

// Later maps, also of a window hidden again before its map, take the focus and stay up.
void end_minimized_map(GtkWidget* widget, gpointer = nullptr) {
  // Both function and data must match to disconnect; show_window_minimized connects the two
  // handlers with null data.
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(iconify_once_mapped),
                                       nullptr);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(end_minimized_map),
                                       nullptr);
  gtk_window_set_focus_on_map(GTK_WINDOW(widget), TRUE);
}

// Minimised once mapped: a window manager honours that request from a shown window, where a
// hidden window's wish to start minimised is only a hint.
gboolean iconify_once_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
  // The handlers go first, so one show minimises the window once and a later map leaves it up.
  end_minimized_map(widget);
  gtk_window_iconify(GTK_WINDOW(widget));
  return FALSE;
}

gboolean note_minimised_or_restored(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* show = static_cast<MinimizedShow*>(data);
  // The event also reports changes such as maximising, which say nothing about minimising.
  if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
  if (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED)
    show->minimised = true;
  else if (show->minimised)
    show->touched = true;
  return FALSE;
}

// Focus counts even before the window was minimised. FALSE lets GTK handle the event as usual.
gboolean note_focus(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<MinimizedShow*>(data)->touched = true;
  return FALSE;
}

// Everything that brings the window back to the user goes through the focus or un-minimising:
// moves, resizes and input need one of them first.
void watch_minimized_show(GtkWindow* window) {
  // On a repeated minimised show, the old handlers still hold the earlier record. They must be
  // disconnected before the new record is set, because setting it frees the old one.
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
    ShellWindow* w = internal::find_window(label);
    // GTK counts a minimised window as visible too, so such a window is left alone and keeps its
    // earlier record.
    if (!w || gtk_widget_get_visible(GTK_WIDGET(w->window))) return;
    // The watching, the focus setting and the map handler must be in place before the window is
    // shown, or its first events could be missed.
    watch_minimized_show(w->window);
    gtk_window_set_focus_on_map(w->window, FALSE);
    g_signal_connect(w->window, "map-event", G_CALLBACK(iconify_once_mapped), nullptr);
    g_signal_connect(w->window, "hide", G_CALLBACK(end_minimized_map), nullptr);
    gtk_widget_show(GTK_WIDGET(w->window));
  });
}

std::optional<bool> is_window_untouched(const std::string& label) {
  ShellWindow* w = internal::find_window(label);
  if (!w) return std::nullopt;
  const auto* show =
      static_cast<const MinimizedShow*>(g_object_get_data(G_OBJECT(w->window), minimized_show_key));
  // False for a window that was never shown minimised. Once touched, it stays false until another
  // minimised show starts a new record.
  return show && !show->touched;
}

void minimize_window(const std::string& label) {
  internal::on_main_thread([label] {
    if (ShellWindow* w = internal::find_window(label)) gtk_window_iconify(w->window);
  });
}

void navigate_window(const std::string& label, const std::string& url) {
  internal::on_main_thread([label, url] {
    ShellWindow* w = internal::find_window(label);
    // load_ending_wait answers true when it has loaded the address itself; a second load would
    // only restart it.
    if (w && !internal::load_ending_wait(w->view, url))
      webkit_web_view_load_uri(w->view, url.c_str());
  });
}

// The script runs in the page's own world, not in host_world. With no callback given, its result
// and its errors are dropped.
void evaluate_in_window(const std::string& label, const std::string& script) {
  internal::on_main_thread([label, script] {
    if (ShellWindow* w = internal::find_window(label))
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
  });
}

void set_window_theme(const std::string& label, WindowTheme theme) {
  internal::on_main_thread([label, theme] {
    // The label only has to name an existing window: the theme then applies to the whole program.
    if (!internal::find_window(label)) return;
    theme_choice().window = theme;
    apply_theme_choice();
  });
}

std::optional<bool> is_window_visible(const std::string& label) {
  ShellWindow* w = internal::find_window(label);
  if (!w) return std::nullopt;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(w->window));
  // GTK still calls a minimised window visible, so the window system's state is asked as well. A
  // shown but minimised window therefore gives false. Before the window is realised there is no
  // surface, and it counts as not minimised.
  const bool minimised = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
  return gtk_widget_get_visible(GTK_WIDGET(w->window)) && !minimised;
}

std::optional<bool> is_window_focused(const std::string& label) {
  ShellWindow* w = internal::find_window(label);
  if (!w) return std::nullopt;
  return static_cast<bool>(gtk_window_is_active(w->window));
}

}  // namespace qv::platform
