// Desktop entries that start the program: shared between the desktop room's files.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "core/config.h"

namespace qv::platform::internal {

// The program's names and the command line, the program's path followed by `arguments`
// (already in Exec syntax). Callers add their own keys, then desktop_entry_text writes the
// file's text and frees it.
GKeyFile* new_desktop_entry(const Identity& identity, const std::string& executable,
                            const std::string& arguments);
std::string desktop_entry_text(GKeyFile* entry);

}  // namespace qv::platform::internal

namespace qv::platform::deep_links {
// The desktop entry that makes the program the handler of the schemes.
std::string handler_entry_text(const Identity& identity, const std::string& executable,
                               const std::vector<std::string>& schemes);
}  // namespace qv::platform::deep_links

namespace qv::platform::autostart {
// The entry that starts the program hidden at log-in.
std::string entry_text(const Identity& identity, const std::string& executable);
}  // namespace qv::platform::autostart
