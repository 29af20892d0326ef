/*
 * Checks how parse_options turns a list of command-line words into filled options, a help request
 * or an error. Each test passes the words through the parse helper, without a program name in
 * front, and then looks at which alternative of the returned variant it got.
 */
#include "demo-service/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv::demo {
namespace {

// Taking a vector lets a test write the words as a braced list, and the vector stays alive until
// parse_options has returned.
ParsedOptions parse(std::vector<const char*> args) { return parse_options(args); }

TEST(OptionsTest, DefaultsMatchTheAddressesTheProgramIsBuiltFor) {
  // std::get throws when the result holds another alternative, so an unexpected error or help
  // result also fails the test.
  const auto options = std::get<Options>(parse({}));
  EXPECT_EQ(options.address.bind, "127.0.0.1");
  EXPECT_EQ(options.address.port, 18470);
  EXPECT_EQ(options.address.foreign_port, 18471);
  EXPECT_FALSE(options.log_path);
}

TEST(OptionsTest, ReadsEveryOption) {
  const auto options = std::get<Options>(parse(
      {"--port", "0", "--foreign-port", "9001", "--bind", "::1", "--log", "/tmp/requests.log"}));
  // Port 0 is a valid choice, not a missing one.
  EXPECT_EQ(options.address.port, 0);
  EXPECT_EQ(options.address.foreign_port, 9001);
  EXPECT_EQ(options.address.bind, "::1");
  EXPECT_EQ(options.log_path, "/tmp/requests.log");
}

TEST(OptionsTest, HelpWinsOverLaterOptions) {
  // Parsing stops at --help, so the unknown word after it cannot turn the result into an error.
  EXPECT_TRUE(std::holds_alternative<HelpRequested>(parse({"--help", "--bogus"})));
}

class BadOptionsTest : public ::testing::TestWithParam<std::vector<const char*>> {};

TEST_P(BadOptionsTest, AreRejected) {
  EXPECT_TRUE(std::holds_alternative<OptionsError>(parse(GetParam())));
}

// The cases cover a missing value, text, one above the highest port 65535, a negative number,
// trailing characters, an empty value, an unknown option and a bare word.
INSTANTIATE_TEST_SUITE_P(Args, BadOptionsTest,
                         ::testing::Values(std::vector<const char*>{"--port"},
                                           std::vector<const char*>{"--port", "http"},
                                           std::vector<const char*>{"--port", "65536"},
                                           std::vector<const char*>{"--port", "-1"},
                                           std::vector<const char*>{"--port", "80x"},
                                           std::vector<const char*>{"--foreign-port", ""},
                                           std::vector<const char*>{"--verbose"},
                                           std::vector<const char*>{"18470"}));

}  // namespace
}  // namespace qv::demo
