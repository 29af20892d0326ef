#include "url/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::url {
namespace {

TEST(DecodeUtf8At, AcceptsOnlyShortestFormsOfScalarValues) {
  struct Case {
    std::string bytes;
    std::optional<char32_t> code_point;
    std::size_t length;
  };
  const Case cases[] = {
      {"a", U'a', 1},
      {"\xC2\xA0", 0xA0, 2},
      {"\xE3\x80\x80", 0x3000, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      // Overlong forms, each one U+FFFD per byte.
      {"\xC0\xA0", std::nullopt, 1},
      {"\xC1\xBF", std::nullopt, 1},
      {"\xE0\x80\xA0", std::nullopt, 1},
      {"\xF0\x80\x80\xA0", std::nullopt, 1},
      // Surrogates and values past U+10FFFF.
      {"\xED\xA0\x80", std::nullopt, 1},
      {"\xED\xBF\xBF", std::nullopt, 1},
      {"\xF4\x90\x80\x80", std::nullopt, 1},
      {"\xF5\x80\x80\x80", std::nullopt, 1},
      // Cut off by the end or by another character: the started sequence is one U+FFFD.
      {"\xE3\x80", std::nullopt, 2},
      {"\xE3\x80z", std::nullopt, 2},
      {"\xF0\x9F\x98", std::nullopt, 3},
      {"\x80", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    const Utf8Step step = decode_utf8_at(c.bytes, 0);
    EXPECT_EQ(step.code_point, c.code_point) << testing::PrintToString(c.bytes);
    EXPECT_EQ(step.length, c.length) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace qv::url
