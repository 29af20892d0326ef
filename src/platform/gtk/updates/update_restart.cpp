// Restarting into an installed update. This process hides its window and tray icon, stops its
// page, gives up the single-instance name and starts the new program with one end of a socket, on
// which the new program reports once it has shown that it works. Only then does the previous
// program go and this process end. A new program that ends first, or does not report in time, is
// stopped; the previous program is put back, and this process takes the name again and shows
// itself and its page as before.
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/gtk/registry/registry.h"
#include "platform/gtk/tray/tray.h"
#include "platform/gtk/updates/update_internal.h"

namespace qv::platform::updates {
namespace {

namespace fs = std::filesystem;
using internal::HandoverFailure;

// The descriptor the new program finds its end of the socket on.
constexpr int health_fd_in_child = 3;

struct Handover {
  fs::path program;
  std::string window_label;
  bool start_hidden = false;
  bool window_was_shown = false;
  std::string page;  // the address the window showed
  std::chrono::milliseconds deadline{};
  std::function<void(std::string error)> failed;
  GDBusConnection* bus = nullptr;
  GSubprocess* process = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  int report_fd = -1;  // our end of the socket
  std::string report;
  guint report_watch = 0;
  guint deadline_source = 0;
  bool finished = false;
  std::string failure;  // for the user, once the previous program is back or not

  ~Handover() {
    if (process) g_object_unref(process);
    g_object_unref(cancellable);
    if (report_fd >= 0) ::close(report_fd);
  }
};

// Each pending callback holds a reference; the last one to run frees the hand-over.
using HandoverPtr = std::shared_ptr<Handover>;

gpointer hold(const HandoverPtr& handover) { return new HandoverPtr(handover); }
HandoverPtr take(gpointer data) {
  std::unique_ptr<HandoverPtr> held(static_cast<HandoverPtr*>(data));
  return *held;
}
void drop(gpointer data) { delete static_cast<HandoverPtr*>(data); }

const std::string& instance_name() { return qv::platform::internal::config().identity.app_id; }

std::atomic<bool>& handing_over_now() {
  static std::atomic<bool> flag{false};
  return flag;
}

// Nothing of this process shows while the new program starts, and its page lets go of the web
// profile the new one opens: no feed poll that could notify twice, no cookie or storage write.
void go_quiet(Handover& handover) {
  handing_over_now() = true;
  if (auto* w = qv::platform::internal::find_window(handover.window_label)) {
    handover.window_was_shown = gtk_widget_get_visible(GTK_WIDGET(w->window));
    gtk_widget_hide(GTK_WIDGET(w->window));
    const char* shown = webkit_web_view_get_uri(w->view);
    handover.page = shown ? shown : "";
    webkit_web_view_terminate_web_process(w->view);
  }
  qv::platform::internal::withdraw_tray_icon();
}

void show_again(const Handover& handover) {
  qv::platform::internal::restore_tray_icon();
  if (auto* w = qv::platform::internal::find_window(handover.window_label);
      w && !handover.page.empty())
    webkit_web_view_load_uri(w->view, handover.page.c_str());
  if (handover.window_was_shown) present_window(handover.window_label);
  handing_over_now() = false;
}

void stop_waiting(Handover& handover) {
  handover.finished = true;
  if (handover.report_watch) g_source_remove(handover.report_watch);
  handover.report_watch = 0;
  if (handover.deadline_source) g_source_remove(handover.deadline_source);
  handover.deadline_source = 0;
  g_cancellable_cancel(handover.cancellable);
}

void give_back(const HandoverPtr& handover) {
  show_again(*handover);
  handover->failed(handover->failure);
}

void on_name_taken_back(GObject*, GAsyncResult* result, gpointer data) {
  const HandoverPtr handover = take(data);
  GVariant* reply = g_dbus_connection_call_finish(handover->bus, result, nullptr);
  if (reply) g_variant_unref(reply);
  give_back(handover);
}

void fail(const HandoverPtr& handover, HandoverFailure failure, const std::string& detail = "") {
  if (handover->finished) return;
  stop_waiting(*handover);
  // A new program that still runs could yet take the name or report: it goes first.
  if (handover->process) g_subprocess_force_exit(handover->process);
  handover->failure = internal::handover_failure_text(
      failure, detail, handover->program, internal::restore_previous_program(handover->program));
  if (!handover->bus) return give_back(handover);
  // Queued rather than refused while the stopped process's hold on the name is let go.
  g_dbus_connection_call(handover->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "RequestName",
                         g_variant_new("(su)", instance_name().c_str(), 0u), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_name_taken_back, hold(handover));
}

void succeed(const HandoverPtr& handover) {
  if (handover->finished) return;
  stop_waiting(*handover);
  internal::remove_finished_handover(handover->program);
  request_exit(0);
}

void on_exited(GObject*, GAsyncResult*, gpointer data) { fail(take(data), HandoverFailure::Ended); }

// The report, or the end of the new program's side of the socket.
gboolean on_report(gint fd, GIOCondition, gpointer data) {
  const HandoverPtr handover = *static_cast<HandoverPtr*>(data);
  char buffer[64];
  const ssize_t received = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (received < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (received > 0) {
    handover->report.append(buffer, static_cast<std::size_t>(received));
    if (handover->report.size() < internal::healthy_report.size()) return G_SOURCE_CONTINUE;
  }
  handover->report_watch = 0;
  if (handover->report == internal::healthy_report)
    succeed(handover);
  else
    fail(handover, HandoverFailure::Ended);
  return G_SOURCE_REMOVE;
}

gboolean on_deadline(gpointer data) {
  const HandoverPtr handover = *static_cast<HandoverPtr*>(data);
  handover->deadline_source = 0;
  fail(handover, HandoverFailure::NoReport,
       internal::seconds_text(handover->deadline.count() / 1000));
  return G_SOURCE_REMOVE;
}

// The new program with its end of the socket, named in its environment; the other end is ours.
GSubprocess* start_program(Handover& handover, std::string& problem) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    problem = std::strerror(errno);
    return nullptr;
  }
  handover.report_fd = ends[0];
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  // The new program outlives this one: it is no part of what this program's supervisor ends
  // when it starts this one again.
  g_subprocess_launcher_set_child_setup(
      launcher, [](gpointer) { setpgid(0, 0); }, nullptr, nullptr);
  g_subprocess_launcher_take_fd(launcher, ends[1], health_fd_in_child);
  g_subprocess_launcher_setenv(launcher, internal::health_channel_variable,
                               std::to_string(health_fd_in_child).c_str(), TRUE);
  GError* error = nullptr;
  GSubprocess* process =
      handover.start_hidden
          ? g_subprocess_launcher_spawn(launcher, &error, handover.program.c_str(), "--hidden",
                                        nullptr)
          : g_subprocess_launcher_spawn(launcher, &error, handover.program.c_str(), nullptr);
  // Our copy of the new program's end goes, so that its end closes when the program ends.
  g_subprocess_launcher_close(launcher);
  g_object_unref(launcher);
  if (!process) problem = qv::platform::internal::take_error_text(error);
  return process;
}

void start_and_wait(const HandoverPtr& handover) {
  std::string problem;
  handover->process = start_program(*handover, problem);
  if (!handover->process) return fail(handover, HandoverFailure::NotStarted, problem);
  g_subprocess_wait_async(handover->process, handover->cancellable, on_exited, hold(handover));
  handover->report_watch = g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, handover->report_fd,
      static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_report, hold(handover), drop);
  handover->deadline_source =
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(handover->deadline.count()),
                         on_deadline, hold(handover), drop);
}

void on_name_released(GObject*, GAsyncResult* result, gpointer data) {
  const HandoverPtr handover = take(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(handover->bus, result, &error);
  if (!reply)
    return fail(handover, HandoverFailure::NameNotReleased,
                qv::platform::internal::take_error_text(error));
  g_variant_unref(reply);
  start_and_wait(handover);
}

}  // namespace

bool handing_over() { return handing_over_now(); }

void restart_as(const fs::path& program, const std::string& window_label,
                std::chrono::milliseconds deadline, std::function<void(std::string error)> failed) {
  qv::platform::internal::on_main_thread([program, window_label, deadline,
                                          failed = std::move(failed)] {
    auto handover = std::make_shared<Handover>();
    handover->program = program;
    handover->window_label = window_label;
    handover->start_hidden = !is_window_visible(window_label).value_or(false);
    handover->deadline = deadline;
    handover->failed = failed;
    go_quiet(*handover);
    handover->bus =
        g_application_get_dbus_connection(G_APPLICATION(qv::platform::internal::application()));
    if (!handover->bus) return start_and_wait(handover);
    g_dbus_connection_call(handover->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "ReleaseName",
                           g_variant_new("(s)", instance_name().c_str()), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_name_released, hold(handover));
  });
}

}  // namespace qv::platform::updates
