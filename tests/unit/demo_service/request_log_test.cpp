/*
 * Checks the two steps that lead from an HTTP request to a log entry: describe_request picks the
 * logged fields out of the request, and format_log_line writes them as one line of JSON.
 */
#include "demo-service/request_log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::demo {
namespace {

httplib::Request request_for(const std::string& target) {
  // Only the raw target is set, not httplib's decoded path or parameters, so the logged path and
  // query have to come from the target.
  httplib::Request req;
  req.method = "GET";
  req.target = target;
  req.headers.emplace("User-Agent", "Quorvane/7.0");
  req.headers.emplace("Cookie", "qv_theme=dark");
  return req;
}

TEST(DescribeRequestTest, KeepsPathAndQueryAsSent) {
  // The target is split at the question mark, and the escapes %D0%B0 and %20 must stay undecoded
  // on both sides.
  const LoggedRequest logged = describe_request(18470, request_for("/docs/%D0%B0?q=a%20b&x=1"));
  EXPECT_EQ(logged.path, "/docs/%D0%B0");
  EXPECT_EQ(logged.query, "q=a%20b&x=1");
  EXPECT_EQ(logged.user_agent, "Quorvane/7.0");
  EXPECT_EQ(logged.cookie, "qv_theme=dark");
}

TEST(DescribeRequestTest, QueryIsEmptyWithoutQuestionMark) {
  EXPECT_EQ(describe_request(18470, request_for("/tenders")).query, "");
}

TEST(FormatLogLineTest, WritesFieldsInDocumentedOrder) {
  const LoggedRequest logged{18471, "GET", "/pay", "a=1", "UA \"quoted\"", "k=v"};
  // Comparing the whole text fixes the field order too, which a comparison of parsed JSON would
  // not notice.
  EXPECT_EQ(
      format_log_line(logged),
      R"({"port":18471,"method":"GET","path":"/pay","query":"a=1","ua":"UA \"quoted\"","cookie":"k=v"})");
}

TEST(FormatLogLineTest, InvalidUtf8InHeadersStillGivesOneJsonLine) {
  // The bytes FF and FE never occur in UTF-8, and C3 lacks its continuation byte. By default
  // nlohmann's dump() throws on such text.
  const LoggedRequest logged{18470, "GET", "/", "", "bad \xff\xfe agent", "c=\xc3"};
  const std::string line = format_log_line(logged);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(line)["method"], "GET");
}

}  // namespace
}  // namespace qv::demo
