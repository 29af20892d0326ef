// The window shows pages the program does not control: payment providers' and banks' pages, and
// cabinet pages full of third parties' tender texts. Their web processes run in the engine's
// sandbox, they are granted no permission, and the profile that holds the cabinet's session is
// readable by the user alone.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <future>
#include <thread>

#include "platform/gtk/desktop/desktop.h"
#include "platform/gtk/engine/confinement.h"
#include "platform/gtk/engine/engine.h"

namespace qv::platform::internal {
namespace {

// Where the engine looks for its sandbox's helpers: Debian builds it with these paths.
constexpr const char* bubblewrap_path = "/usr/bin/bwrap";
constexpr const char* dbus_proxy_path = "/usr/bin/xdg-dbus-proxy";

bool is_executable(const char* path) { return access(path, X_OK) == 0; }

// The namespaces and mounts the engine asks bubblewrap for, around a program that does nothing.
// No --unshare-user: bubblewrap makes a user namespace exactly where it makes one for the engine
// (for a user, unless bubblewrap is setuid), and none for root, which needs none.
constexpr const char* trial_arguments[] = {bubblewrap_path,
                                           "--unshare-uts",
                                           "--unshare-ipc",
                                           "--unshare-pid",
                                           "--unshare-net",
                                           "--ro-bind",
                                           "/",
                                           "/",
                                           "--proc",
                                           "/proc",
                                           "--dev",
                                           "/dev",
                                           "true",
                                           nullptr};

// The trial's messages are a line or two; more is not read.
constexpr size_t trial_errors_limit = 4096;

struct RunningTrial {
  std::chrono::steady_clock::time_point deadline;
  pid_t group = -1;  // the trial's process group, which holds whatever bubblewrap started
  std::future<SandboxTrial> outcome;
};

std::optional<RunningTrial>& running_trial() {
  static std::optional<RunningTrial> trial;
  return trial;
}

// What is in the pipe already, without waiting for more: a child of the trial may still hold it.
std::string read_waiting(int fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string text;
  char buffer[512];
  ssize_t got = 0;
  while (text.size() < trial_errors_limit && (got = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(got));
  return text;
}

int exit_code_of(int status) {
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// The trial is reaped on a thread of its own, so the start waits for it only as long as it chooses.
std::future<SandboxTrial> reap_in_background(pid_t pid, int errors_fd) {
  std::promise<SandboxTrial> promise;
  std::future<SandboxTrial> outcome = promise.get_future();
  std::thread([pid, errors_fd, promise = std::move(promise)]() mutable {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    promise.set_value({.exit_code = exit_code_of(status), .errors = read_waiting(errors_fd)});
    close(errors_fd);
  }).detach();
  return outcome;
}

std::future<SandboxTrial> unstarted(int error) {
  std::promise<SandboxTrial> promise;
  promise.set_value({.exit_code = 127, .errors = std::string("bwrap: ") + g_strerror(error)});
  return promise.get_future();
}

// bubblewrap in a process group of its own, with nothing to read and its messages into the pipe.
int spawn_trial(int errors_fd, pid_t* pid) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&files, errors_fd, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int error = posix_spawn(pid, bubblewrap_path, &files, &attributes,
                                const_cast<char* const*>(trial_arguments), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  return error;
}

RunningTrial begin_trial() {
  RunningTrial trial;
  trial.deadline = std::chrono::steady_clock::now() + sandbox_trial_deadline;
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    trial.outcome = unstarted(errno);
    return trial;
  }
  pid_t pid = -1;
  const int error = spawn_trial(pipe_ends[1], &pid);
  close(pipe_ends[1]);
  if (error != 0) {
    close(pipe_ends[0]);
    trial.outcome = unstarted(error);
    return trial;
  }
  trial.group = pid;
  trial.outcome = reap_in_background(pid, pipe_ends[0]);
  return trial;
}

SandboxTrial finish_trial(RunningTrial& trial) {
  if (trial.outcome.wait_until(trial.deadline) == std::future_status::ready)
    return trial.outcome.get();
  // Its reaper ends once it has gone.
  kill(-trial.group, SIGKILL);
  return {.answered = false, .exit_code = 0, .errors = ""};
}

std::vector<std::filesystem::path> profile_folders() {
  std::vector<std::filesystem::path> folders;
  for (const char* base : {g_get_user_config_dir(), g_get_user_data_dir(), g_get_user_cache_dir()})
    if (auto folder = app_folder(base)) folders.push_back(std::move(*folder));
  return folders;
}

gboolean refuse_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean answer_denied(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
  webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

}  // namespace

void start_sandbox_trial() {
  if (running_trial() || !is_executable(bubblewrap_path) || !is_executable(dbus_proxy_path)) return;
  running_trial() = begin_trial();
}

SandboxFacts read_sandbox_facts() {
  start_sandbox_trial();
  return {.has_bubblewrap = is_executable(bubblewrap_path),
          .has_dbus_proxy = is_executable(dbus_proxy_path),
          .trial = running_trial() ? finish_trial(*running_trial()) : SandboxTrial{}};
}

void confine_web_content(WebKitWebContext* context) {
  // Where the sandbox cannot start (its helpers are missing, or bubblewrap fails or hangs where it
  // tries) the engine cannot start a web process, and its failure would end the program: the
  // pages then run as in any browser without one, and the user is told.
  if (const auto obstacle = sandbox_obstacle(read_sandbox_facts())) {
    std::fprintf(stderr, "quorvane: web pages run without the sandbox: %s\n", obstacle->c_str());
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

void refuse_permission_requests(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(refuse_permission), nullptr);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(answer_denied), nullptr);
}

void keep_profile_private() {
  // Whatever the program and its engine keep in these folders is closed to others by the
  // folders themselves. The process keeps the session's mask: the programs it starts (the
  // browser, the mail program, a file's application, the updated program) and the downloads
  // it saves get the user's usual modes.
  for (const auto& folder : profile_folders()) {
    g_mkdir_with_parents(folder.c_str(), 0700);
    chmod(folder.c_str(), 0700);
  }
}

}  // namespace qv::platform::internal
