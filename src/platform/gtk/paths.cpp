#include "platform/gtk/shell_internal.h"

namespace qv::platform {

std::optional<std::filesystem::path> app_config_dir() {
  return internal::app_folder(g_get_user_config_dir());
}

}  // namespace qv::platform

namespace qv::platform::internal {

std::optional<std::filesystem::path> app_folder(const char* base) {
  if (!base || !*base) return std::nullopt;
  return std::filesystem::path(base) / config().identity.app_id;
}

std::string desktop_exec_argument(const std::string& argument) {
  // Desktop entries quote with double quotes and a backslash before " ` $ \; the key file
  // format then doubles every backslash once more.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    quoted += c;
  }
  return quoted + "\"";
}

std::string take_error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

std::optional<std::string> executable_path() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path.string();
}

}  // namespace qv::platform::internal
