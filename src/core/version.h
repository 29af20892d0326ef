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

// Precedence as semantic versioning defines it: the numbers, then a pre-release sorts before
// its release and compares identifier by identifier; build metadata never counts.
// Negative when a comes first, zero when equal, positive when a comes later.
int compare_semver(const Semver& a, const Semver& b);

}  // namespace qv
