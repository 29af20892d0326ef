// The two places that show what waits for the user: the tray icon and the launcher entry.
// Event-loop thread only.
#pragma once

#include <string>

namespace qv::platform::internal {

// The icon's status ("NeedsAttention" or "Active") and its tooltip's lines under the name;
// signals the host only about what changed. Does nothing before the icon exists.
void set_tray_attention(bool needs_attention, const std::string& tooltip_text);

}  // namespace qv::platform::internal
