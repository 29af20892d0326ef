// Semantic versions: the program's own and those the updater compares.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct Semver {
  unsigned long major = 0, minor = 0, patch = 0;
  std::string pre_release;  // without '-'
  std::string build;        // without '+'
};

std::optional<Semver> parse_semver(std::string_view text);
std::string format_semver(const Semver& v);

}  // namespace qv
