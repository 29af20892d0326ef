// The new side of a hand-over: a program started by an update tells the previous one, which
// waits hidden, that it works. Only the previous program hands it the socket for that, so a
// program started in any other way reports nothing. When the previous program is gone by then,
// nobody else removes it, so this one does.
#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <string_view>

#include "core/config.h"
#include "platform/gtk/navigation/navigation.h"
#include "platform/gtk/registry/registry.h"
#include "platform/gtk/updates/update_internal.h"
#include "url/url.h"

namespace qv::platform::updates::internal {
namespace {

using qv::platform::internal::RegisteredWindow;

struct HealthReport {
  int fd = -1;                       // event-loop thread only; closed once the peer is gone
  std::atomic<bool> pending{false};  // read by the updater's workers
  gint64 started = 0;                // monotonic microseconds
  bool page_shown = false;           // a page of the service
  guint peer_watch = 0;
};

HealthReport& report() {
  static HealthReport instance;
  return instance;
}

constexpr guint retry_ms = 1000;

std::optional<int> handed_socket(const char* value) {
  if (!value) return std::nullopt;
  const std::string_view text(value);
  int fd = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (error != std::errc() || end != text.data() + text.size() || fd <= STDERR_FILENO)
    return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  return fd;
}

void close_socket() {
  HealthReport& r = report();
  if (r.peer_watch) g_source_remove(r.peer_watch);
  r.peer_watch = 0;
  if (r.fd >= 0) ::close(r.fd);
  r.fd = -1;
}

// Whether the whole report reached the previous program's end.
bool send_report() {
  std::string_view rest = healthy_report;
  while (report().fd >= 0 && !rest.empty()) {
    // A previous program that is gone must not end this one with SIGPIPE.
    const ssize_t sent = ::send(report().fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  close_socket();
  return rest.empty();
}

// Told, the previous program removes itself and goes; gone, it can do neither.
void report_working() {
  if (!send_report())
    if (const auto program = program_file()) remove_finished_handover(*program);
  report().pending = false;
}

// The previous program never writes: anything from its end means it is gone. Its copy stays
// until this program has shown that it works.
gboolean on_peer_gone(gint, GIOCondition, gpointer) {
  report().peer_watch = 0;
  close_socket();
  return G_SOURCE_REMOVE;
}

// A program started again after an engine failure gets the socket again: of a hand-over that
// ended long ago, or whose previous program is gone, which nothing then waits to hear of.
bool peer_waits(int fd) {
  pollfd peer{.fd = fd, .events = POLLRDHUP, .revents = 0};
  return ::poll(&peer, 1, 0) == 0;
}

// The service's pages on its host and port, over either scheme, as the window takes them.
bool is_service_page(const url::Url& page, const url::Url& service) {
  if (page.scheme != "http" && page.scheme != "https") return false;
  const std::string host = page.hostname();
  if (host != service.host && host != "www." + service.host) return false;
  return page.port.value_or(page.default_port().value_or(0)) ==
         service.port.value_or(service.default_port().value_or(0));
}

// Only the service's own page shows that the new program does what the user has it for: its
// start page and offline view show without the network.
void on_page_shown(const char* uri) {
  const auto page = url::parse(uri);
  if (page && is_service_page(*page, service_base_url())) report().page_shown = true;
}

void check_later(guint delay_ms);

// The page's web process answers a script only while it is alive and not hung.
void on_page_answered(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    g_error_free(error);
    return check_later(retry_ms);
  }
  g_object_unref(value);
  if (report().pending) report_working();
}

gboolean check_health(gpointer) {
  if (!report().pending) return G_SOURCE_REMOVE;
  const RegisteredWindow* window =
      qv::platform::internal::find_window(std::string(main_window_label));
  if (!window || !report().page_shown) {
    check_later(retry_ms);
    return G_SOURCE_REMOVE;
  }
  webkit_web_view_evaluate_javascript(window->view, "document.readyState", -1, nullptr, nullptr,
                                      nullptr, on_page_answered, nullptr);
  return G_SOURCE_REMOVE;
}

void check_later(guint delay_ms) { g_timeout_add(delay_ms, check_health, nullptr); }

void on_started(GApplication*, gpointer) {
  HealthReport& r = report();
  const RegisteredWindow* window =
      qv::platform::internal::find_window(std::string(main_window_label));
  // No window: the setup failed, and the process is on its way out.
  if (!window) return;
  qv::platform::internal::on_main_page_shown(on_page_shown);
  r.peer_watch = g_unix_fd_add(r.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                               on_peer_gone, nullptr);
  const gint64 due = r.started + std::chrono::microseconds(healthy_run).count();
  check_later(static_cast<guint>(std::max<gint64>(0, due - g_get_monotonic_time()) / 1000));
}

}  // namespace

void take_health_channel() {
  const auto fd = handed_socket(g_getenv(health_channel_variable));
  g_unsetenv(health_channel_variable);
  if (!fd) return;
  ::fcntl(*fd, F_SETFD, FD_CLOEXEC);
  if (!peer_waits(*fd)) {
    ::close(*fd);
    return;
  }
  HealthReport& r = report();
  r.fd = *fd;
  r.pending = true;
  r.started = g_get_monotonic_time();
}

void report_health_when_ready(GApplication* app) {
  if (!report().pending) return;
  g_signal_connect_after(app, "startup", G_CALLBACK(on_started), nullptr);
}

bool health_report_pending() { return report().pending; }

}  // namespace qv::platform::updates::internal
