// Launch at log-in as an XDG autostart entry whose command starts the program hidden.
#include "core/atomic_file.h"
#include "platform/gtk/desktop/desktop_entries.h"
#include "platform/gtk/shell_internal.h"

namespace qv::platform::autostart {
namespace {

std::optional<std::filesystem::path> entry_path() {
  const char* base = g_get_user_config_dir();
  if (!base || !*base) return std::nullopt;
  return std::filesystem::path(base) / "autostart" /
         (internal::config().identity.app_id + ".desktop");
}

}  // namespace

std::string entry_text(const Identity& identity, const std::string& executable) {
  GKeyFile* entry = internal::new_desktop_entry(identity, executable, "--hidden");
  g_key_file_set_boolean(entry, G_KEY_FILE_DESKTOP_GROUP, "X-GNOME-Autostart-enabled", TRUE);
  return internal::desktop_entry_text(entry);
}

std::optional<bool> is_enabled() {
  const auto path = entry_path();
  if (!path) return std::nullopt;
  GKeyFile* file = g_key_file_new();
  const bool loaded = g_key_file_load_from_file(file, path->c_str(), G_KEY_FILE_NONE, nullptr);
  const bool hidden = loaded && g_key_file_get_boolean(file, "Desktop Entry", "Hidden", nullptr);
  g_key_file_unref(file);
  return loaded && !hidden;
}

bool enable() {
  const auto path = entry_path();
  const auto executable = internal::executable_path();
  if (!path || !executable) return false;
  return write_file_atomically(*path, entry_text(internal::config().identity, *executable));
}

bool disable() {
  const auto path = entry_path();
  if (!path) return false;
  std::error_code error;
  std::filesystem::remove(*path, error);
  return !error;
}

}  // namespace qv::platform::autostart
