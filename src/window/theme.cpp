#include "window/theme.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/atomic_file.h"
#include "window/url_rules.h"

namespace qv {
std::string normalize_theme(std::string_view text) {
  if (text == "dark" || text == "light") return std::string(text);
  return "system";
}

WindowTheme window_theme(std::string_view preference) {
  if (preference == "dark") return WindowTheme::Dark;
  if (preference == "light") return WindowTheme::Light;
  return WindowTheme::FollowSystem;
}

std::string read_theme_file(const std::optional<std::filesystem::path>& path) {
  if (!path) return "system";
  std::ifstream in(*path, std::ios::binary);
  if (!in) return "system";
  std::string content;
  try {
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return "system";  // a read error, such as a folder in the file's place
  }
  // Invalid UTF-8 can never trim to a known word, so it falls to "system" as well.
  return normalize_theme(trim_unicode_space(content));
}

bool write_theme_file(const std::filesystem::path& path, std::string_view value) {
  return write_file_atomically(path, value);
}

}  // namespace qv
