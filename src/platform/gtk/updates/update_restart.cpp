// Restarting into an installed update. The new process must become the primary instance, so
// this one gives up the single-instance name and starts it, then waits until it holds the
// name. Only then does this one end and the previous program go; a new program that does not
// get there is stopped, the previous one is put back and this process takes the name again.
#include <memory>

#include "platform/gtk/shell_internal.h"
#include "platform/gtk/updates/update_internal.h"

namespace qv::platform::updates {
namespace {

namespace fs = std::filesystem;

struct Handover {
  fs::path program;
  bool hidden = false;
  std::chrono::milliseconds deadline{};
  std::function<void(std::string error)> failed;
  GDBusConnection* bus = nullptr;
  GSubprocess* process = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  guint watch = 0;
  guint deadline_source = 0;
  bool finished = false;

  ~Handover() {
    if (process) g_object_unref(process);
    g_object_unref(cancellable);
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

void stop_waiting(Handover& handover) {
  handover.finished = true;
  if (handover.watch) g_bus_unwatch_name(handover.watch);
  handover.watch = 0;
  if (handover.deadline_source) g_source_remove(handover.deadline_source);
  handover.deadline_source = 0;
  g_cancellable_cancel(handover.cancellable);
}

void on_name_taken_back(GObject*, GAsyncResult* result, gpointer data) {
  const HandoverPtr handover = take(data);
  GVariant* reply = g_dbus_connection_call_finish(handover->bus, result, nullptr);
  if (reply) g_variant_unref(reply);
  handover->failed("оновлена програма не запустилася, тож далі працює попередня версія");
}

void fail(const HandoverPtr& handover) {
  if (handover->finished) return;
  stop_waiting(*handover);
  // A new process that is still starting could yet take the name: it goes first.
  if (handover->process) g_subprocess_force_exit(handover->process);
  internal::restore_previous_program(handover->program);
  if (!handover->bus) {
    handover->failed("оновлена програма не запустилася, тож далі працює попередня версія");
    return;
  }
  // Queued rather than refused while the stopped process's hold on the name is let go.
  g_dbus_connection_call(handover->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "RequestName",
                         g_variant_new("(su)", instance_name().c_str(), 0u), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_name_taken_back, hold(handover));
}

void succeed(const HandoverPtr& handover) {
  if (handover->finished) return;
  stop_waiting(*handover);
  std::error_code ignored;
  fs::remove(internal::previous_program_file(handover->program), ignored);
  request_exit(0);
}

void on_name_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  succeed(*static_cast<HandoverPtr*>(data));
}

void on_exited(GObject*, GAsyncResult*, gpointer data) { fail(take(data)); }

gboolean on_deadline(gpointer data) {
  const HandoverPtr handover = *static_cast<HandoverPtr*>(data);
  handover->deadline_source = 0;
  fail(handover);
  return G_SOURCE_REMOVE;
}

GSubprocess* start_program(const fs::path& program, bool hidden) {
  GError* error = nullptr;
  GSubprocess* process =
      hidden
          ? g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, program.c_str(), "--hidden", nullptr)
          : g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, program.c_str(), nullptr);
  if (!process) g_error_free(error);
  return process;
}

void start_and_wait(const HandoverPtr& handover) {
  handover->process = start_program(handover->program, handover->hidden);
  if (!handover->process) return fail(handover);
  if (!handover->bus) return succeed(handover);  // no bus, no name to wait for
  g_subprocess_wait_async(handover->process, handover->cancellable, on_exited, hold(handover));
  handover->deadline_source =
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(handover->deadline.count()),
                         on_deadline, hold(handover), drop);
  handover->watch = g_bus_watch_name_on_connection(handover->bus, instance_name().c_str(),
                                                   G_BUS_NAME_WATCHER_FLAGS_NONE, on_name_appeared,
                                                   nullptr, hold(handover), drop);
}

void on_name_released(GObject*, GAsyncResult* result, gpointer data) {
  const HandoverPtr handover = take(data);
  GVariant* reply = g_dbus_connection_call_finish(handover->bus, result, nullptr);
  if (!reply) return fail(handover);
  g_variant_unref(reply);
  start_and_wait(handover);
}

}  // namespace

void restart_as(const fs::path& program, const std::string& window_label,
                std::chrono::milliseconds deadline, std::function<void(std::string error)> failed) {
  qv::platform::internal::on_main_thread([program, window_label, deadline,
                                          failed = std::move(failed)] {
    auto handover = std::make_shared<Handover>();
    handover->program = program;
    handover->hidden = !is_window_visible(window_label).value_or(false);
    handover->deadline = deadline;
    handover->failed = failed;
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
