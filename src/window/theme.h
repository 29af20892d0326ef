// The theme preference the cabinet reports, and the file that remembers it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace qv {

using platform::WindowTheme;

std::string normalize_theme(std::string_view text);
WindowTheme window_theme(std::string_view preference);

inline constexpr std::string_view theme_file_name = "theme.txt";

// Reads a stored preference; anything unreadable counts as "system".
std::string read_theme_file(const std::optional<std::filesystem::path>& path);
// Replaces the file atomically (temporary file, then rename). Returns false on failure.
bool write_theme_file(const std::filesystem::path& path, std::string_view value);

}  // namespace qv
