// Which announced version counts as newer: semantic-version precedence, pre-release and build
// parts included.
#include "core/version.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct Order {
  const char* earlier;
  const char* later;
};

// Each pair is strictly ordered; the test also checks the reverse and each with itself.
constexpr Order orders[] = {
    {"7.0.3", "7.0.4"},
    {"7.0.3", "7.1.0"},
    {"7.9.9", "8.0.0"},
    {"7.0.9", "7.0.10"},  // numbers, not texts
    {"7.0.4-rc.1", "7.0.4"},
    {"7.0.3", "7.0.4-rc.1"},  // a pre-release of the next version is still newer
    {"7.0.4-alpha", "7.0.4-alpha.1"},
    {"7.0.4-alpha.1", "7.0.4-alpha.beta"},  // numeric identifiers sort first
    {"7.0.4-alpha.beta", "7.0.4-beta"},
    {"7.0.4-beta.2", "7.0.4-beta.11"},
    {"7.0.4-beta.11", "7.0.4-rc.1"},
    {"7.0.4-1", "7.0.4-a"},
    {"7.0.4-A", "7.0.4-a"},  // ASCII order
};

TEST(SemverOrder, FollowsPrecedence) {
  for (const auto& [earlier, later] : orders) {
    const auto a = parse_semver(earlier), b = parse_semver(later);
    ASSERT_TRUE(a && b) << earlier << " " << later;
    EXPECT_LT(compare_semver(*a, *b), 0) << earlier << " < " << later;
    EXPECT_GT(compare_semver(*b, *a), 0) << later << " > " << earlier;
    EXPECT_EQ(compare_semver(*a, *a), 0) << earlier;
  }
}

TEST(SemverOrder, BuildMetadataDoesNotCount) {
  for (const auto& [a, b] :
       {std::pair{"7.0.3+20240101", "7.0.3"}, std::pair{"7.0.4-rc.1+a", "7.0.4-rc.1+b"}}) {
    EXPECT_EQ(compare_semver(*parse_semver(a), *parse_semver(b)), 0) << a << " = " << b;
  }
}

TEST(SemverParse, RefusesWhatIsNoSemanticVersion) {
  for (const char* text : {"", "7", "7.0", "7.0.3.1", "v7.0.3", "07.0.3", "7.0.3-", "7.0.3+",
                           "7.0.3-rc..1", "7.0.3-rc_1", " 7.0.3", "7.0.x"}) {
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  }
  const auto full = parse_semver("7.0.4-rc.1+build.5");
  ASSERT_TRUE(full);
  EXPECT_EQ(format_semver(*full), "7.0.4-rc.1+build.5");
}

}  // namespace
}  // namespace qv
