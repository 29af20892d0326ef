/*
 * Checks the filter that takes the ICONV entries turning letters into digits out of a spelling
 * dictionary's affix text. The first ICONV line gives the number of entries, so it has to be
 * rewritten along with them. A result of nullopt means that nothing had to go and the text can be
 * used as it is.
 */
#include "platform_rules/spelling_dictionary.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(AffixWithoutLettersAsDigits, DropsOnlyTheConversionsOfLettersIntoDigits) {
  struct Case {
    const char* what;
    const char* affix;
    std::optional<std::string> result;
  };
  // In the first case three of five entries go, so the count becomes 2. An entry goes when letters
  // stand on its left and only digits on its right: "ab 00" does, "1 0" does not. Lines left alone
  // keep their line ends.
  const Case cases[] = {
      {"as Debian's Ukrainian dictionary has them",
       "SET UTF-8\nWORDCHARS -ʼ'`\nICONV 5\nICONV ʼ '\nICONV ’ '\nICONV a 0\nICONV Z 0\n"
       "ICONV é 0\n\nSFX ! Y 1\nSFX ! ь е ь\n",
       "SET UTF-8\nWORDCHARS -ʼ'`\nICONV 2\nICONV ʼ '\nICONV ’ '\n\nSFX ! Y 1\nSFX ! ь е ь\n"},
      {"only letters into digits: the count goes too",
       "SET UTF-8\nICONV 2\nICONV a 0\nICONV b 0\nTRY abc\n", "SET UTF-8\nTRY abc\n"},
      {"tabs, comments, carriage returns and no last newline",
       "ICONV\t2 # count\r\nICONV\tq\t0 # q\r\nICONV ’ '\r\nTRY q",
       "ICONV 1\r\nICONV ’ '\r\nTRY q"},
      {"a letter into several digits or a word", "ICONV 2\nICONV ab 00\nICONV c d\n",
       "ICONV 1\nICONV c d\n"},
      {"nothing to drop: English", "SET ISO8859-1\nTRY esianrtolcdugmphbyfvkwz'\n", std::nullopt},
      {"conversions kept", "ICONV 2\nICONV ’ '\nICONV 1 один\n", std::nullopt},
      {"digits into digits are no letters", "ICONV 1\nICONV 1 0\n", std::nullopt},
      {"output conversions are left alone", "OCONV 1\nOCONV a 0\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(affix_without_letters_as_digits(c.affix), c.result) << c.what;
}

}  // namespace
}  // namespace qv
