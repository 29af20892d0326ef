/*
 * The noun after the number follows its last digits as Ukrainian grammar asks, so 21 takes the
 * form of 1, while 11 and 111 take that of 5.
 */
#include "platform_rules/find_matches.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(MatchCountText, SaysNoneOrCountsInUkrainian) {
  struct Case {
    unsigned count;
    const char* text;
  };
  const Case cases[] = {
      {0, "Не знайдено"}, {1, "1 збіг"},     {2, "2 збіги"},      {4, "4 збіги"},
      {5, "5 збігів"},    {11, "11 збігів"}, {12, "12 збігів"},   {14, "14 збігів"},
      {21, "21 збіг"},    {22, "22 збіги"},  {111, "111 збігів"}, {1000, "1000 збігів"},
  };
  for (const Case& c : cases) EXPECT_EQ(match_count_text(c.count, 1000), c.text) << c.count;
  // The limit itself is still an exact count; only a number above it reads as "over".
  EXPECT_EQ(match_count_text(1001, 1000), "понад 1000 збігів");
}

}  // namespace
}  // namespace qv
