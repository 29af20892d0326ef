/*
 * Checks the two text helpers behind the pages: fill puts values into templates, and escape_html
 * makes text fit for markup.
 */
#include "demo-service/template.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qv::demo {
namespace {

TEST(FillTest, ReplacesEveryOccurrenceAndLeavesSingleBracesAlone) {
  // Inserted values are not scanned again, so the {{a}} that comes from c stays as text.
  EXPECT_EQ(fill("{{a}}-{b}-{{a}}{{c}}", {{"a", "1"}, {"c", "{{a}}"}}), "1-{b}-1{{a}}");
}

TEST(FillTest, MistakesInTemplatesThrow) {
  // An unknown name and an unclosed placeholder both throw.
  EXPECT_THROW(fill("<p>{{titel}}</p>", {{"title", "x"}}), std::logic_error);
  EXPECT_THROW(fill("<p>{{title</p>", {{"title", "x"}}), std::logic_error);
}

TEST(EscapeHtmlTest, EscapesMarkupAndQuotesButKeepsUtf8) {
  EXPECT_EQ(escape_html(R"(<a href="x">'Тендер' & Co</a>)"),
            "&lt;a href=&quot;x&quot;&gt;&#39;Тендер&#39; &amp; Co&lt;/a&gt;");
}

}  // namespace
}  // namespace qv::demo
