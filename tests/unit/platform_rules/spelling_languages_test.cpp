/*
 * Checks which spelling languages follow from the desktop's locale names. Encoding and modifier
 * are cut off, repeats are dropped, and uk_UA and en_US are added at the end unless they are
 * already there.
 */
#include "platform_rules/spelling_languages.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(SpellingLanguages, DesktopLanguagesFirstThenUkrainianAndEnglish) {
  using List = std::vector<std::string>;
  struct Case {
    const char* what;
    List desktop;
    List languages;
  };
  // Only a lower-case language with an upper-case two-letter country counts, so "en", "uk_ua" and
  // "ukr_UKR" give nothing, while "crh_UA" is taken.
  const Case cases[] = {
      {"a Ukrainian desktop", {"uk_UA.UTF-8", "uk_UA", "uk.UTF-8", "uk", "C"}, {"uk_UA", "en_US"}},
      {"an English one",
       {"en_GB.UTF-8", "en_GB", "en.UTF-8", "en", "C"},
       {"en_GB", "uk_UA", "en_US"}},
      {"a German one with a modifier",
       {"de_DE.UTF-8@euro", "de_DE@euro", "de_DE", "de", "C"},
       {"de_DE", "uk_UA", "en_US"}},
      {"bare languages from LANGUAGE", {"pl", "en", "C"}, {"pl", "uk_UA", "en_US"}},
      {"none at all", {"C", "POSIX"}, {"uk_UA", "en_US"}},
      {"nothing", {}, {"uk_UA", "en_US"}},
      {"names that are no locale",
       {"", "_UA", "uk_ua", "UK_UA", "ukr_UKR", "x"},
       {"uk_UA", "en_US"}},
      {"three-letter languages", {"crh_UA.UTF-8"}, {"crh_UA", "uk_UA", "en_US"}},
  };
  for (const Case& c : cases) EXPECT_EQ(spelling_languages(c.desktop), c.languages) << c.what;
}

}  // namespace
}  // namespace qv
