/*
 * Keeps the program usable when web processes end as soon as they start. watch_engine_failures
 * comes first: it records how the process was launched, takes over the failure count a previous
 * image left in the environment, and hooks the engine's fatal log messages. A fatal launch failure
 * replaces the process image through execve, with the raised count in the new environment.
 * Failures reported through note_web_process_ended raise the same count, and from the third in a
 * row a timer holds back page loads while a notice shows. A page that stays for ten seconds sets
 * the count back to zero. All of this shares one State.
 */
#include "platform/gtk/window/engine_failures.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>

namespace qv::platform::internal {
namespace {

using namespace std::chrono_literals;

constexpr const char* hidden_switch = "--hidden";
// A web process that shows a page and ends a moment later fails like one that never showed it.
constexpr guint page_stays_seconds = 10;
// Bounds the count that grows in memory and travels through the environment; the wait has long
// since reached its longest step by then.
constexpr int most_failures_counted = 1000;

// What the process was started with, to start the same again.
struct Launch {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  mode_t umask = 022;
  sigset_t signal_mask{};
  std::set<int> ignored_signals;
  std::set<int> descriptors;
};

// wait and page_stays are GLib source ids, with 0 meaning that no timer runs. held_view owns a
// reference while it is set, and held_address has a meaning only together with it.
struct State {
  Launch launch;
  int failures = 0;
  bool restarted = false;
  GtkWindow* window = nullptr;
  GtkWidget* notice = nullptr;
  GtkWidget* notice_text = nullptr;
  guint wait = 0;
  guint page_stays = 0;
  WebKitWebView* held_view = nullptr;
  std::string held_address;
};

State& state() {
  static State instance;
  return instance;
}

// Reading the folder needs a descriptor of its own, which shows up in the listing and is gone
// after closedir, so it is left out of the result.
std::set<int> open_descriptors() {
  std::set<int> found;
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return found;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != dirfd(folder)) found.insert(fd);
  }
  closedir(folder);
  return found;
}

// A null new action makes sigaction a pure query. Numbers it refuses, such as those the C library
// reserves, are skipped.
std::set<int> ignored_signals() {
  std::set<int> found;
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction action {};
    if (sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
      found.insert(number);
  }
  return found;
}

Launch record_launch(int argc, char** argv) {
  Launch launch;
  launch.program = executable_path().value_or(argc > 0 ? argv[0] : "");
  launch.arguments.assign(argv, argv + argc);
  // Copies the strings, since later changes to the environment must not reach the recorded launch.
  for (char** entry = environ; *entry; ++entry) launch.environment.emplace_back(*entry);
  // umask can be read only by setting it, so the second call puts the old value back.
  launch.umask = umask(022);
  umask(launch.umask);
  pthread_sigmask(SIG_SETMASK, nullptr, &launch.signal_mask);
  launch.ignored_signals = ignored_signals();
  launch.descriptors = open_descriptors();
  return launch;
}

// The engine's helpers of the image before the start in place are still this process's
// children: they end once their connections close, and are reaped like our own.
void reap_earlier_children() {
  const pid_t self = getpid();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The process name stands in parentheses and may itself hold spaces or parentheses, so fields
    // are read after the last one. From "4242 (a (b) c) S 17 ..." the scan gets state S and parent
    // 17.
    const size_t after_name = line.rfind(')');
    if (after_name == std::string::npos) continue;
    char process_state = 0;
    pid_t parent = 0;
    if (std::sscanf(line.c_str() + after_name + 1, " %c %d", &process_state, &parent) != 2 ||
        parent != self)
      continue;
    // An execve keeps the process id and with it the children, but the new image has no watches
    // for them. The watch lets GLib collect each one's exit status, so none stays a zombie.
    g_child_watch_add(
        std::stoi(name), [](GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }, nullptr);
  }
}

// No window yet counts as hidden, so a failure that early leads to a hidden start.
bool window_hidden() {
  GtkWindow* window = state().window;
  return !window || !gtk_widget_get_visible(GTK_WIDGET(window));
}

// The bus name goes before the new image asks for it, so a second launch meanwhile never meets
// an instance that is going away.
void give_up_instance_name() {
  GApplication* app = G_APPLICATION(application());
  GDBusConnection* bus = app ? g_application_get_dbus_connection(app) : nullptr;
  const char* name = app ? g_application_get_application_id(app) : nullptr;
  if (!bus || !name) return;
  // Synchronous, because execve follows soon after and an unsent request would be lost with this
  // image. The wait for an answer ends after 2000 ms, and the restart goes on without one.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      nullptr);
  if (reply) g_variant_unref(reply);
}

// What this image opened or changed stays behind: the new image starts with what the process
// was started with.
void restore_launch_conditions(const Launch& launch) {
  // Marked to close on exec instead of closed here: if execve fails, this image still runs and
  // needs them.
  for (int fd : open_descriptors())
    if (!launch.descriptors.contains(fd)) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  // Ignored signals, the signal mask and the umask survive execve, whereas signal handlers are
  // reset by it. That is why just these are put back by hand.
  for (int number : ignored_signals())
    if (!launch.ignored_signals.contains(number)) signal(number, SIG_DFL);
  pthread_sigmask(SIG_SETMASK, &launch.signal_mask, nullptr);
  umask(launch.umask);
}

// The environment the process was started with, which the shell and the engine change since.
std::vector<std::string> environment_with_failures(const Launch& launch, int failures) {
  const std::string prefix = std::string(failures_variable) + "=";
  std::vector<std::string> entries;
  for (const std::string& entry : launch.environment)
    if (!entry.starts_with(prefix)) entries.push_back(entry);
  entries.push_back(prefix + std::to_string(failures));
  return entries;
}

// The pointers borrow from texts, which must outlive them unchanged. The closing null is the end
// mark execve expects.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Returns only when the program cannot start again.
void start_again(const char* engine_message) {
  State& s = state();
  const int failures = std::min(s.failures + 1, most_failures_counted);
  std::fprintf(stderr,
               "quorvane: a web process ended as it started (%d in a row), starting the program "
               "again: %s\n",
               failures, engine_message);
  std::vector<std::string> arguments = restart_arguments(s.launch.arguments, window_hidden());
  std::vector<std::string> environment = environment_with_failures(s.launch, failures);
  // Like a quit: the window comes back where the user left it.
  save_window_states();
  give_up_instance_name();
  restore_launch_conditions(s.launch);
  // execve throws away whatever stdio still has buffered.
  std::fflush(nullptr);
  execve(s.launch.program.c_str(), pointers_to(arguments).data(), pointers_to(environment).data());
  std::fprintf(stderr, "quorvane: the program cannot start again: %s\n", std::strerror(errno));
}

// Other fatal messages, and a restart that failed, go on to GLib's default handler and end the
// program as usual.
void on_fatal_message(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message && is_web_process_launch_failure(message)) start_again(message);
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

void show_notice(std::chrono::seconds wait) {
  State& s = state();
  if (!s.notice) return;
  gtk_label_set_text(GTK_LABEL(s.notice_text), waiting_notice(clock_time_in(wait)).c_str());
  gtk_widget_show(s.notice);
}

void hide_notice() {
  if (state().notice) gtk_widget_hide(state().notice);
}

// A later load replaces the one held before, so the end of the wait opens just the latest address.
void hold(WebKitWebView* view, const std::string& address) {
  State& s = state();
  if (s.held_view) g_object_unref(s.held_view);
  s.held_view = WEBKIT_WEB_VIEW(g_object_ref(view));
  s.held_address = address;
}

void load_held() {
  State& s = state();
  if (!s.held_view) return;
  // The held reference moves to this local and is dropped after the load call, so the view lives
  // through it and the state is already empty.
  WebKitWebView* view = std::exchange(s.held_view, nullptr);
  webkit_web_view_load_uri(view, s.held_address.c_str());
  g_object_unref(view);
}

gboolean on_wait_over(gpointer) {
  // Returning G_SOURCE_REMOVE destroys the source, so its id must be forgotten, or a later
  // g_source_remove would be given a dead one.
  state().wait = 0;
  hide_notice();
  load_held();
  return G_SOURCE_REMOVE;
}

// The next web process waits when they keep failing: one line per step, and the window says so.
void wait_if_failing() {
  State& s = state();
  const auto wait = wait_before_web_process(s.failures);
  // A running timer is left as it is: failures meanwhile raise the count but neither prolong the
  // wait nor start a second timer.
  if (wait == 0s || s.wait) return;
  std::fprintf(stderr,
               "quorvane: web processes keep ending as they start (%d in a row); the next one "
               "starts in %s\n",
               s.failures, wait_text(wait).c_str());
  show_notice(wait);
  s.wait = g_timeout_add_seconds(static_cast<guint>(wait.count()), on_wait_over, nullptr);
}

gboolean on_page_stayed(gpointer) {
  State& s = state();
  s.page_stays = 0;
  // One or two failures caused no wait and no message, so their count is cleared silently.
  if (wait_before_web_process(s.failures) > 0s)
    std::fprintf(stderr, "quorvane: a page shows again; web processes start at once again\n");
  s.failures = 0;
  hide_notice();
  return G_SOURCE_REMOVE;
}

GtkWidget* new_notice() {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  GtkWidget* text = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_widget_show(text);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), text);
  state().notice_text = text;
  return bar;
}

}  // namespace

// Two failures cost nothing; the third waits 1 s, the fourth 5 s, the fifth 30 s, and from the
// sixth on it is 5 min. The early return also keeps the index from going below zero before the
// cast to size_t.
std::chrono::seconds wait_before_web_process(int failures) {
  constexpr std::array<std::chrono::seconds, 3> steps{1s, 5s, 30s};
  constexpr int plain = 2;
  if (failures <= plain) return 0s;
  const size_t step = static_cast<size_t>(failures - plain - 1);
  return step < steps.size() ? steps[step] : std::chrono::seconds(5min);
}

// Whole minutes are written as such: 300 s gives "5 min", while 90 s stays "90 s".
std::string wait_text(std::chrono::seconds wait) {
  if (wait >= 1min && wait % 1min == 0s)
    return std::to_string(std::chrono::duration_cast<std::chrono::minutes>(wait).count()) + " min";
  return std::to_string(wait.count()) + " s";
}

// Anything but a plain positive number counts as no failures: "3" gives 3, while "3x", "-1" and a
// value too large for long give 0. "5000" is cut to 1000.
int carried_failures(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno || *end || value < 1) return 0;
  return static_cast<int>(std::min<long>(value, most_failures_counted));
}

bool is_web_process_launch_failure(std::string_view message) {
  // The process died before it told its id, or the sandbox's bus proxy did not start.
  return message.find("Unexpected short read from PID socket") != std::string_view::npos ||
         message.starts_with("Failed to fully launch dbus-proxy");
}

// The first entry, the program's name, stays in front. Launched as "qv --hidden link", a hidden
// window gives "qv --hidden" and a visible one "qv link".
std::vector<std::string> restart_arguments(const std::vector<std::string>& launched, bool hidden) {
  std::vector<std::string> arguments;
  if (!launched.empty()) arguments.push_back(launched.front());
  // A link would show the window: a hidden one comes back only as a hidden start.
  if (hidden) {
    arguments.push_back(hidden_switch);
    return arguments;
  }
  for (size_t i = 1; i < launched.size(); ++i)
    if (launched[i] != hidden_switch) arguments.push_back(launched[i]);
  return arguments;
}

std::string waiting_notice(const std::string& next_try) {
  return "Сторінки кабінету зараз не відкриваються: вбудований переглядач вебсторінок "
         "завершує роботу одразу після запуску. Наступна спроба о " +
         next_try + ".";
}

void watch_engine_failures(int argc, char** argv) {
  State& s = state();
  s.launch = record_launch(argc, argv);
  s.failures = carried_failures(g_getenv(failures_variable));
  s.restarted = s.failures > 0;
  // Removed once read, so that child processes do not inherit the count; record_launch has already
  // copied the environment.
  g_unsetenv(failures_variable);
  if (s.restarted) reap_earlier_children();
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
  // Failures carried by a start in place wait before this window's first web process.
  wait_if_failing();
  return box;
}

// True means the load was taken over and on_wait_over will start it; false leaves it to the
// caller.
bool hold_load_while_waiting(WebKitWebView* view, const std::string& address) {
  if (!state().wait) return false;
  hold(view, address);
  return true;
}

// Ends the wait early but keeps the failure count, so if this attempt fails too, the next wait is
// a step longer, up to the longest.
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
  // A page that loaded but lost its process within the ten seconds must not clear the count. With
  // two failures before it, this one makes three and starts a 1 s wait.
  if (s.page_stays) g_source_remove(std::exchange(s.page_stays, 0));
  s.failures = std::min(s.failures + 1, most_failures_counted);
  wait_if_failing();
}

void note_page_loaded() {
  State& s = state();
  // A timer already running keeps its start, so further page loads do not push the reset back.
  if (s.failures == 0 || s.page_stays) return;
  s.page_stays = g_timeout_add_seconds(page_stays_seconds, on_page_stayed, nullptr);
}

}  // namespace qv::platform::internal
