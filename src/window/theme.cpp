#include "window/theme.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "lib/atomic_file.h"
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
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Invalid UTF-8 can never trim to a known word, so it falls to "system" as well.
  if (in.bad()) return "system";
  return normalize_theme(trim_unicode_space(content));
}

bool write_theme_file(const std::filesystem::path& path, std::string_view value) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  return write_file_atomically(path, value);
}

}  // namespace qv
