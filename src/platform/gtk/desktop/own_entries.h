// The per-user desktop entries the program writes (link handler, autostart), told apart from
// the user's own entries of the same name, which the program never removes or overwrites.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"

namespace qv::platform::internal {

// The key that marks an entry as ours: "X-<product name>-Generated". Its value is a digest of
// the entry's other keys, so a copy or an edit of our entry (menu editors keep unknown keys)
// no longer passes for ours.
std::string generated_key(const Identity& identity);

// The text of an entry the program writes: `entry` with the mark. Frees `entry`.
std::string marked_entry_text(GKeyFile* entry, const Identity& identity);

// The entry, without the mark, that the program writes for the program file `executable`.
using EntryFor = std::function<GKeyFile*(const std::string& executable)>;

// Whether an entry's text is one the program wrote and nobody changed since: it carries a mark
// that matches its keys, or it carries none and holds exactly the keys and values that
// `entry_for` gives for the program its Exec starts, as versions before the mark wrote it.
bool is_our_entry(const std::string& text, const Identity& identity, const EntryFor& entry_for);

// Whether the entry file at `path` may be replaced or removed: there is none, or `is_ours`
// says its text is ours. An entry that cannot be read is left alone.
bool may_replace_entry(const std::filesystem::path& path,
                       const std::function<bool(const std::string& text)>& is_ours);

}  // namespace qv::platform::internal

namespace qv::platform::deep_links {
// Whether a per-user link-handler entry is ours, as is_our_entry decides.
bool is_our_handler_entry(const std::string& text, const Identity& identity,
                          const std::vector<std::string>& schemes);
}  // namespace qv::platform::deep_links

namespace qv::platform::autostart {
// Whether a per-user autostart entry is ours, as is_our_entry decides.
bool is_our_entry(const std::string& text, const Identity& identity);
}  // namespace qv::platform::autostart
