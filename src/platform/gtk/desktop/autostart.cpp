// Launch at log-in as an XDG autostart entry whose command starts the program hidden.
#include "core/atomic_file.h"
#include "platform/gtk/desktop/desktop_entries.h"
#include "platform/gtk/desktop/own_entries.h"
#include "platform/gtk/registry/registry.h"

namespace qv::platform::autostart {
namespace {

constexpr const char* gnome_enabled_key = "X-GNOME-Autostart-enabled";

// Nullopt without a config folder; enable and disable then return false and is_enabled gives no
// answer.
std::optional<std::filesystem::path> entry_path() {
  const char* base = g_get_user_config_dir();
  if (!base || !*base) return std::nullopt;
  return std::filesystem::path(base) / "autostart" /
         (internal::config().identity.app_id + ".desktop");
}

// The caller owns the returned key file. is_our_entry and entry_text both build through here, so
// the entry written and the one recognised stay alike.
GKeyFile* autostart_entry(const Identity& identity, const std::string& executable) {
  GKeyFile* entry = internal::new_desktop_entry(identity, executable, "--hidden");
  g_key_file_set_boolean(entry, G_KEY_FILE_DESKTOP_GROUP, gnome_enabled_key, TRUE);
  return entry;
}

bool is_ours_or_absent(const std::filesystem::path& path) {
  return internal::may_replace_entry(path, [](const std::string& text) {
    return is_our_entry(text, internal::config().identity);
  });
}

// The user's own entry of our name is switched in place, so their command and keys (a delay,
// say) stay: Hidden is how the autostart specification turns an entry off.
bool switch_users_entry(const std::filesystem::path& path, bool on) {
  GKeyFile* file = g_key_file_new();
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  bool switched = g_key_file_load_from_file(
      file, path.c_str(), GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
      nullptr);
  if (switched) {
    g_key_file_set_boolean(file, group, G_KEY_FILE_DESKTOP_KEY_HIDDEN, !on);
    // A GNOME key left false would keep is_enabled false after switching on, so an existing one is
    // set too; none is added to the user's entry.
    if (on && g_key_file_has_key(file, group, gnome_enabled_key, nullptr))
      g_key_file_set_boolean(file, group, gnome_enabled_key, TRUE);
    // The added reference is handed over with the call, so file is still valid for the unref
    // below.
    switched = write_file_atomically(path, internal::desktop_entry_text(g_key_file_ref(file)));
  }
  g_key_file_unref(file);
  return switched;
}

}  // namespace

bool is_our_entry(const std::string& text, const Identity& identity) {
  return internal::is_our_entry(text, identity, [&](const std::string& executable) {
    return autostart_entry(identity, executable);
  });
}

std::string entry_text(const Identity& identity, const std::string& executable) {
  return internal::marked_entry_text(autostart_entry(identity, executable), identity);
}

std::optional<bool> is_enabled() {
  const auto path = entry_path();
  if (!path) return std::nullopt;
  GKeyFile* file = g_key_file_new();
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  const bool loaded = g_key_file_load_from_file(file, path->c_str(), G_KEY_FILE_NONE, nullptr);
  // An absent Hidden key reads as false and leaves the entry on. The GNOME key needs the has_key
  // test below, because there a plain read would turn absence into off.
  const bool hidden =
      loaded && g_key_file_get_boolean(file, group, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr);
  // GNOME's own switch for an entry; the session starts entries without it.
  const bool switched_off = loaded && g_key_file_has_key(file, group, gnome_enabled_key, nullptr) &&
                            !g_key_file_get_boolean(file, group, gnome_enabled_key, nullptr);
  g_key_file_unref(file);
  // A missing or unreadable file counts as off, not as unknown.
  return loaded && !hidden && !switched_off;
}

bool enable() {
  const auto path = entry_path();
  const auto executable = internal::executable_path();
  if (!path || !executable) return false;
  // The user's own entry is only edited; ours is rewritten whole, which renews the executable path
  // after the program has moved.
  if (!is_ours_or_absent(*path)) return switch_users_entry(*path, true);
  return write_file_atomically(*path, entry_text(internal::config().identity, *executable));
}

bool disable() {
  const auto path = entry_path();
  if (!path) return false;
  if (!is_ours_or_absent(*path)) return switch_users_entry(*path, false);
  std::error_code error;
  // Removing a file that is already gone sets no error, so disabling twice succeeds.
  std::filesystem::remove(*path, error);
  return !error;
}

}  // namespace qv::platform::autostart
