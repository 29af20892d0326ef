// application/x-www-form-urlencoded: parser, serializer and byte serializer.
#include <gtest/gtest.h>

#include <string>

#include "url/url.h"

namespace {

using qv::url::FormPairs;

struct ParseCase {
  std::string input;
  FormPairs pairs;
};

class FormParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FormParse, SplitsAndDecodes) {
  EXPECT_EQ(qv::url::parse_form(GetParam().input), GetParam().pairs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormParse,
    ::testing::Values(
        ParseCase{"", {}}, ParseCase{"&", {}}, ParseCase{"test", {{"test", ""}}},
        ParseCase{"a=b&c=d&", {{"a", "b"}, {"c", "d"}}},
        ParseCase{"&&&a=b&&&&c=d&", {{"a", "b"}, {"c", "d"}}},
        ParseCase{"a=a&a=b&a=c", {{"a", "a"}, {"a", "b"}, {"a", "c"}}},
        ParseCase{"=b", {{"", "b"}}}, ParseCase{"a==a", {{"a", "=a"}}},
        ParseCase{"a=a+b+c+d", {{"a", "a b c d"}}},
        // '+' becomes a space before decoding, so an encoded plus stays a plus.
        ParseCase{"%2B=+%2b", {{"+", " +"}}}, ParseCase{"%61+%4d%4D=", {{"a MM", ""}}},
        ParseCase{"%=a&%a=b&%a_=c", {{"%", "a"}, {"%a", "b"}, {"%a_", "c"}}},
        ParseCase{"b=%2sf%2a&c=%2%2af%2a&d=%%2a", {{"b", "%2sf*"}, {"c", "%2*f*"}, {"d", "%*"}}},
        ParseCase{"id=0&value=%", {{"id", "0"}, {"value", "%"}}},
        // A byte order mark is data here, never stripped.
        ParseCase{"%EF%BB%BFtest=%EF%BB%BF", {{"\xEF\xBB\xBFtest", "\xEF\xBB\xBF"}}},
        ParseCase{"\xE2\x80\xA0&\xE2\x80\xA0=x", {{"\xE2\x80\xA0", ""}, {"\xE2\x80\xA0", "x"}}},
        // Decoded bytes that are not UTF-8 turn into U+FFFD, one per ill-formed sequence.
        ParseCase{"%FE%FF", {{"\xEF\xBF\xBD\xEF\xBF\xBD", ""}}},
        ParseCase{"%C2x=%E2%82", {{"\xEF\xBF\xBDx", "\xEF\xBF\xBD"}}},
        ParseCase{"\xFF=1", {{"\xEF\xBF\xBD", "1"}}}));

struct SerializeCase {
  FormPairs pairs;
  std::string text;
};

class FormSerialize : public ::testing::TestWithParam<SerializeCase> {};

TEST_P(FormSerialize, EncodesEveryPair) {
  EXPECT_EQ(qv::url::serialize_form(GetParam().pairs), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormSerialize,
    ::testing::Values(SerializeCase{{}, ""}, SerializeCase{{{"", ""}}, "="},
                      SerializeCase{{{"", ""}, {"", ""}}, "=&="},
                      SerializeCase{{{"a", "1"}, {"b", "2"}}, "a=1&b=2"},
                      SerializeCase{{{"a b", "c+d&e=f"}}, "a+b=c%2Bd%26e%3Df"},
                      SerializeCase{{{"*-._", "~!'()"}}, "*-._=%7E%21%27%28%29"},
                      SerializeCase{{{"\xD0\xBB\xD0\xBE\xD1\x82", "\xE2\x80\xA0"}},
                                    "%D0%BB%D0%BE%D1%82=%E2%80%A0"},
                      // The serializer takes text: bytes that are not UTF-8 go out as U+FFFD.
                      SerializeCase{{{"\xFF", "\xC3"}}, "%EF%BF%BD=%EF%BF%BD"}));

TEST(FormSerialize, ParsesBackToTheSamePairs) {
  const FormPairs pairs = {{"a b+c", "%20&="}, {"", "\xF0\x9F\x98\x80"}, {"~*'", "\r\n\t"}};
  EXPECT_EQ(qv::url::parse_form(qv::url::serialize_form(pairs)), pairs);
}

struct ByteCase {
  std::string bytes;
  std::string encoded;
};

class FormEncode : public ::testing::TestWithParam<ByteCase> {};

TEST_P(FormEncode, KeepsOnlyAlphanumericsAndStarDashDotUnderscore) {
  EXPECT_EQ(qv::url::form_encode(GetParam().bytes), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormEncode,
    ::testing::Values(
        ByteCase{"", ""}, ByteCase{"AZaz09*-._", "AZaz09*-._"}, ByteCase{" ", "+"},
        ByteCase{"+", "%2B"}, ByteCase{"%", "%25"},
        ByteCase{"!\"#$&'()/:;<=>?@[\\]^`{|}~",
                 "%21%22%23%24%26%27%28%29%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D%7E"},
        ByteCase{std::string("\0\x1F\x7F", 3), "%00%1F%7F"},
        // A byte serializer: bytes are encoded as they are, UTF-8 or not.
        ByteCase{"\xC3\xA9\xFF", "%C3%A9%FF"}));

}  // namespace
