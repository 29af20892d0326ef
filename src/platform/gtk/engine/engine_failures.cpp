#include "platform/gtk/engine/engine_failures.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/restart_note.h"
#include "platform/gtk/engine/confinement.h"
#include "platform/gtk/engine/engine.h"
#include "platform/gtk/engine/engine_texts.h"
#include "platform_rules/web_process_failures.h"

namespace qv::platform::internal {
namespace {

using namespace std::chrono_literals;

// A web process that shows a page and ends a moment later fails like one that never showed it.
constexpr guint page_stays_seconds = 10;

struct State {
  int failures = 0;
  bool restarted = false;
  GtkWindow* window = nullptr;
  GtkWidget* notice = nullptr;
  GtkWidget* notice_text = nullptr;
  void (*keep_user_state)() = nullptr;
  guint wait = 0;
  std::string next_try;  // the clock time the wait ends, while it runs
  guint page_stays = 0;
  WebKitWebView* held_view = nullptr;
  std::string held_address;
};

State& state() {
  static State instance;
  return instance;
}

bool window_hidden() {
  GtkWindow* window = state().window;
  return !window || !gtk_widget_get_visible(GTK_WIDGET(window));
}

// The bus name goes before the next start asks for it, so that neither it nor a second launch
// meanwhile meets an instance that is going away.
void give_up_instance_name() {
  GApplication* app = G_APPLICATION(application());
  GDBusConnection* bus = app ? g_application_get_dbus_connection(app) : nullptr;
  const char* name = app ? g_application_get_application_id(app) : nullptr;
  if (!bus || !name) return;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      nullptr);
  if (reply) g_variant_unref(reply);
}

// Returns only without a supervisor to start the program again: the engine then ends it.
void leave_for_restart(const char* engine_message) {
  State& s = state();
  RestartNote* note = restart_note;
  if (!note) return;
  std::fprintf(stderr,
               "quorvane: a web process ended as it started (%d in a row), starting the program "
               "again: %s\n",
               std::min(s.failures + 1, most_failures_counted), engine_message);
  note->failures = s.failures;
  note->hidden = window_hidden();
  s.keep_user_state();
  give_up_instance_name();
  std::fflush(nullptr);
  _exit(restart_status);
}

void on_fatal_message(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message && is_web_process_launch_failure(message)) leave_for_restart(message);
  g_log_default_handler(domain, level, message, nullptr);
}

std::string clock_time_in(std::chrono::seconds wait) {
  GDateTime* now = g_date_time_new_now_local();
  GDateTime* then = g_date_time_add_seconds(now, static_cast<gdouble>(wait.count()));
  gchar* text = g_date_time_format(then, "%H:%M:%S");
  std::string result = text ? text : "";
  g_free(text);
  g_date_time_unref(then);
  g_date_time_unref(now);
  return result;
}

void show_notice() {
  State& s = state();
  if (!s.notice) return;
  gtk_label_set_text(GTK_LABEL(s.notice_text), waiting_notice(s.next_try).c_str());
  gtk_widget_show(s.notice);
}

void hide_notice() {
  if (state().notice) gtk_widget_hide(state().notice);
}

void hold(WebKitWebView* view, const std::string& address) {
  State& s = state();
  if (s.held_view) g_object_unref(s.held_view);
  s.held_view = WEBKIT_WEB_VIEW(g_object_ref(view));
  s.held_address = address;
}

void load_held() {
  State& s = state();
  if (!s.held_view) return;
  WebKitWebView* view = std::exchange(s.held_view, nullptr);
  webkit_web_view_load_uri(view, s.held_address.c_str());
  g_object_unref(view);
}

gboolean on_wait_over(gpointer) {
  state().wait = 0;
  hide_notice();
  load_held();
  return G_SOURCE_REMOVE;
}

// The next web process waits when they keep failing: one line per step, and the window says so.
void wait_if_failing() {
  State& s = state();
  const auto wait = wait_before_web_process(s.failures);
  if (wait == 0s || s.wait) return;
  std::fprintf(stderr,
               "quorvane: web processes keep ending as they start (%d in a row); the next one "
               "starts in %s\n",
               s.failures, wait_text(wait).c_str());
  s.next_try = clock_time_in(wait);
  show_notice();
  s.wait = g_timeout_add_seconds(static_cast<guint>(wait.count()), on_wait_over, nullptr);
}

gboolean on_page_stayed(gpointer) {
  State& s = state();
  s.page_stays = 0;
  if (wait_before_web_process(s.failures) > 0s)
    std::fprintf(stderr, "quorvane: a page shows again; web processes start at once again\n");
  s.failures = 0;
  hide_notice();
  return G_SOURCE_REMOVE;
}

GtkWidget* new_notice() {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  // Screen readers name the bar in the program's language.
  atk_object_set_name(gtk_widget_get_accessible(bar), failure_notice_name);
  GtkWidget* text = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_widget_show(text);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), text);
  state().notice_text = text;
  return bar;
}

}  // namespace

void watch_engine_failures(void (*keep_user_state)()) {
  State& s = state();
  s.keep_user_state = keep_user_state;
  s.failures = restart_note ? restart_note->failures.load() : 0;
  s.restarted = s.failures > 0;
  // The engine logs without a domain of its own.
  g_log_set_handler(
      nullptr,
      static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
      on_fatal_message, nullptr);
}

void choose_confinement(WebKitWebContext* context) {
  // The sandbox is the first suspect of a web process that cannot even start.
  if (!state().restarted) return confine_web_content(context);
  std::fprintf(stderr,
               "quorvane: web pages run without the sandbox: a web process ended as it started\n");
}

GtkWidget* with_failure_notice(GtkWindow* window, GtkWidget* page) {
  State& s = state();
  s.window = window;
  s.notice = new_notice();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), s.notice, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), page, TRUE, TRUE, 0);
  gtk_widget_show(page);
  gtk_widget_show(box);
  // The window's first load may have begun a wait before the window was built.
  if (s.wait) show_notice();
  return box;
}

void wait_after_carried_failures() { wait_if_failing(); }

bool hold_load_while_waiting(WebKitWebView* view, const std::string& address) {
  if (!state().wait) return false;
  hold(view, address);
  return true;
}

bool load_ending_wait(WebKitWebView* view, const std::string& address) {
  State& s = state();
  if (!s.wait) return false;
  g_source_remove(std::exchange(s.wait, 0));
  hold(view, address);
  hide_notice();
  load_held();
  return true;
}

void note_web_process_ended() {
  State& s = state();
  if (s.page_stays) g_source_remove(std::exchange(s.page_stays, 0));
  s.failures = std::min(s.failures + 1, most_failures_counted);
  wait_if_failing();
}

void note_page_loaded() {
  State& s = state();
  if (s.failures == 0 || s.page_stays) return;
  s.page_stays = g_timeout_add_seconds(page_stays_seconds, on_page_stayed, nullptr);
}

}  // namespace qv::platform::internal
