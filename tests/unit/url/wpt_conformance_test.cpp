// Runs the web-platform-tests URL data the way the WPT harness does and prints one summary
// line per file, followed by every failing case.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

using nlohmann::json;
using qv::url::Url;

json load_testdata(const std::string& name) {
  const std::string path = std::string(QV_TESTDATA_DIR) + "/wpt-url/" + name;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  return json::parse(in);
}

// JSON string syntax with every non-ASCII or control character as \uXXXX, so that
// invisible and look-alike characters stay visible in the failure list.
std::string readable(const std::string& text) {
  return json(text).dump(-1, ' ', true, json::error_handler_t::replace);
}

class Tally {
 public:
  explicit Tally(std::string label) : label_(std::move(label)) {}

  // problem is empty when the case passed.
  void record(const std::string& what, const std::string& problem) {
    ++total_;
    if (problem.empty()) {
      ++passed_;
    } else {
      failures_.push_back(what + ": " + problem);
    }
  }

  void report() const {
    std::cout << label_ << ": " << passed_ << "/" << total_ << " passed\n";
    for (const auto& failure : failures_) std::cout << "  FAIL " << failure << "\n";
    std::cout.flush();
  }

  bool all_passed() const { return total_ > 0 && passed_ == total_; }

 private:
  std::string label_;
  int passed_ = 0;
  int total_ = 0;
  std::vector<std::string> failures_;
};

class FieldComparison {
 public:
  void expect(const char* field, const std::string& actual, const std::string& expected) {
    if (actual == expected) return;
    differences_ +=
        std::string(field) + " is " + readable(actual) + ", expected " + readable(expected) + "; ";
  }
  std::string differences() const { return differences_; }

 private:
  std::string differences_;
};

// Like `new URL(input, base)`: a base that does not parse makes the whole call fail.
std::optional<Url> parse_like_wpt(const std::string& input, const json& base_text) {
  if (base_text.is_null()) return qv::url::parse(input);
  const auto base = qv::url::parse(base_text.get<std::string>());
  if (!base) return std::nullopt;
  return qv::url::parse(input, &*base);
}

std::string check_parse_case(const json& test) {
  const auto url = parse_like_wpt(test.at("input").get<std::string>(), test.at("base"));
  if (test.value("failure", false)) {
    return url ? "parsed as " + readable(url->href()) + ", expected failure" : "";
  }
  if (!url) return "failed to parse, expected " + readable(test.at("href").get<std::string>());
  FieldComparison compare;
  compare.expect("href", url->href(), test.at("href"));
  if (test.contains("origin")) compare.expect("origin", url->origin(), test.at("origin"));
  compare.expect("protocol", url->protocol(), test.at("protocol"));
  compare.expect("username", url->username, test.at("username"));
  compare.expect("password", url->password, test.at("password"));
  compare.expect("host", url->host_and_port(), test.at("host"));
  compare.expect("hostname", url->hostname(), test.at("hostname"));
  compare.expect("port", url->port_text(), test.at("port"));
  compare.expect("pathname", url->pathname(), test.at("pathname"));
  compare.expect("search", url->search(), test.at("search"));
  compare.expect("hash", url->hash(), test.at("hash"));
  return compare.differences();
}

std::string describe_parse_case(const json& test) {
  std::string what = readable(test.at("input").get<std::string>());
  if (!test.at("base").is_null()) {
    what += " against " + readable(test.at("base").get<std::string>());
  }
  return what;
}

// toascii.window.js: the input becomes the host of "https://<input>/x". A null output means
// the URL must not parse. Its urlStandardOnly tag only matters to plain UTS #46 harnesses; this
// one goes through the URL parser, so every case applies.
std::string check_toascii_case(const json& test) {
  const std::string input = test.at("input");
  const auto url = qv::url::parse("https://" + input + "/x");
  if (test.at("output").is_null()) {
    return url ? "parsed with host " + readable(url->hostname()) + ", expected failure" : "";
  }
  const std::string output = test.at("output");
  if (!url) return "failed to parse, expected host " + readable(output);
  FieldComparison compare;
  compare.expect("host", url->host_and_port(), output);
  compare.expect("hostname", url->hostname(), output);
  compare.expect("pathname", url->pathname(), "/x");
  compare.expect("href", url->href(), "https://" + output + "/x");
  return compare.differences();
}

TEST(WptUrl, UrlTestDataPasses) {
  Tally tally("wpt-url");
  for (const auto& test : load_testdata("urltestdata.json")) {
    if (test.is_string()) continue;  // comments
    tally.record(describe_parse_case(test), check_parse_case(test));
  }
  tally.report();
  EXPECT_TRUE(tally.all_passed());
}

TEST(WptUrl, ToAsciiPasses) {
  Tally tally("wpt-toascii");
  for (const auto& test : load_testdata("toascii.json")) {
    if (test.is_string()) continue;  // comments
    tally.record(readable(test.at("input").get<std::string>()), check_toascii_case(test));
  }
  tally.report();
  EXPECT_TRUE(tally.all_passed());
}

// What the parser outputs it must read back unchanged: the serializer and the parser agree.
TEST(WptUrl, HrefOfEveryParsedCaseParsesToItself) {
  for (const auto& test : load_testdata("urltestdata.json")) {
    if (test.is_string() || test.value("failure", false)) continue;
    const auto url = parse_like_wpt(test.at("input").get<std::string>(), test.at("base"));
    if (!url) continue;  // reported by UrlTestDataPasses
    SCOPED_TRACE(describe_parse_case(test));
    const auto again = qv::url::parse(url->href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href(), url->href());
  }
}

// percent-encoding.window.js puts the input in both the query and the fragment of a URL; the
// fragment is always UTF-8, and with a UTF-8 document so is the query.
TEST(WptUrl, PercentEncodingOfQueryAndFragmentIsUtf8) {
  for (const auto& test : load_testdata("percent-encoding.json")) {
    if (test.is_string()) continue;  // comments
    const std::string input = test.at("input");
    const std::string expected = test.at("output").at("utf-8");
    SCOPED_TRACE(readable(input));
    const auto url = qv::url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->search(), "?" + expected);
    EXPECT_EQ(url->hash(), "#" + expected);
  }
}

}  // namespace
