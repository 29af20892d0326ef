// Commands that tell a page what it runs in, and take the cabinet's theme choice.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "core/shell.h"

namespace qv {

// The AppInfo record, fields in this order: version, os, base, autostart, theme.
nlohmann::ordered_json app_info(const Shell& shell, bool autostart_enabled);
void set_theme(Shell& shell, std::string_view theme);

}  // namespace qv
