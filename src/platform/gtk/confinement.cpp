// The window shows pages the program does not control: payment providers' and banks' pages, and
// cabinet pages full of third parties' tender texts. Their web processes run in the engine's
// sandbox, they are granted no permission, and the profile that holds the cabinet's session is
// readable by the user alone.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/gtk/shell_internal.h"

namespace qv::platform::internal {
namespace {

// Where the engine looks for its sandbox's helpers: Debian builds it with these paths.
constexpr const char* bubblewrap_path = "/usr/bin/bwrap";
constexpr const char* dbus_proxy_path = "/usr/bin/xdg-dbus-proxy";

std::optional<long> read_number(const char* file) {
  std::ifstream in(file);
  long value = 0;
  if (in >> value) return value;
  return std::nullopt;
}

bool is_executable(const char* path) { return access(path, X_OK) == 0; }

bool is_setuid_root(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && (info.st_mode & S_ISUID) && info.st_uid == 0;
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

std::optional<std::string> sandbox_obstacle(const SandboxFacts& facts) {
  if (!facts.has_bubblewrap) return "bwrap is missing or cannot be run";
  if (!facts.has_dbus_proxy) return "xdg-dbus-proxy is missing or cannot be run";
  if (facts.privileged) return std::nullopt;
  if (facts.max_user_namespaces && *facts.max_user_namespaces <= 0)
    return "user namespaces are switched off";
  if (facts.unprivileged_userns_clone && *facts.unprivileged_userns_clone == 0)
    return "unprivileged user namespaces are switched off";
  return std::nullopt;
}

SandboxFacts read_sandbox_facts() {
  return {.has_bubblewrap = is_executable(bubblewrap_path),
          .has_dbus_proxy = is_executable(dbus_proxy_path),
          .privileged = geteuid() == 0 || is_setuid_root(bubblewrap_path),
          .max_user_namespaces = read_number("/proc/sys/user/max_user_namespaces"),
          .unprivileged_userns_clone = read_number("/proc/sys/kernel/unprivileged_userns_clone")};
}

void confine_web_content(WebKitWebContext* context) {
  // Without the sandbox's helpers the engine cannot start a web process at all, and the window
  // would stay blank: the pages then run as in any browser without one, and the user is told.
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
