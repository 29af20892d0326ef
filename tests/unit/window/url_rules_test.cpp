/*
 * Table tests for the rules that sort addresses: which ones stay inside the program, which paths
 * belong to the web only, and which text resolves to a cabinet address. Addresses are judged
 * against a base, usually the one https address that the helper parses once. A separate table
 * covers the trimming of Unicode white space, including malformed UTF-8.
 */
#include "window/url_rules.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

const url::Url& https_base() {
  static const url::Url base = *url::parse("https://quorvane.ua/");
  return base;
}

TEST(IsInternalUrl, Table) {
  struct Case {
    const char* url;
    bool internal;
  };
  // Hosts are compared whole: one refused name merely begins with the cabinet's host and another
  // merely ends with it. Port 443 is the https default, so writing it out changes nothing, while
  // 8443 makes a different site.
  const Case cases[] = {
      {"https://quorvane.ua/tenders", true},
      {"https://www.quorvane.ua/funnel", true},
      {"https://quorvane.ua:443/x", true},
      {"https://quorvane.ua:8443/x", false},
      {"http://quorvane.ua/tenders", false},
      {"http://www.quorvane.ua/tenders", false},
      {"https://quorvane.ua.evil.com/", false},
      {"https://evilquorvane.ua/", false},
      {"https://QUORVANE.ua/", true},
      {"https://pay.example/", false},
      {"qvshell://localhost/index.html?to=x", true},
      {"http://qvshell.localhost/index.html", true},
      {"https://qvshell.localhost/index.html", true},
      {"about:blank", true},
      {"data:text/html,x", true},
      {"blob:https://quorvane.ua/1234", true},
      {"asset://localhost/x", true},
      {"mailto:a@b.ua", false},
      {"file:///etc/passwd", false},
      {"ftp://quorvane.ua/", false},
  };
  for (const Case& c : cases) {
    const auto parsed = url::parse(c.url);
    // Stops the test at an address that does not parse, since the next line dereferences the
    // result.
    ASSERT_TRUE(parsed) << c.url;
    EXPECT_EQ(is_internal_url(*parsed, https_base()), c.internal) << c.url;
  }
}

// Plain http is accepted when the base itself uses it, unlike in the table above. The port still
// has to match: the last address has none, which means 80 and not 18470.
TEST(IsInternalUrl, HttpBaseAcceptsItsOwnSchemeAndPort) {
  const url::Url base = *url::parse("http://127.0.0.1:18470/");
  EXPECT_TRUE(is_internal_url(*url::parse("http://127.0.0.1:18470/tenders"), base));
  EXPECT_FALSE(is_internal_url(*url::parse("http://127.0.0.1:18471/pay"), base));
  EXPECT_FALSE(is_internal_url(*url::parse("http://127.0.0.1/"), base));
}

TEST(IsWebOnlyPath, Table) {
  struct Case {
    const char* path;
    bool web_only;
  };
  // "/docs" covers itself and what lies below it, but not "/docsx". "/redoc" and "/openapi.json"
  // match only as whole paths. Below "/api/" the notification and push paths are the exceptions,
  // because the program calls them itself.
  const Case cases[] = {
      {"/docs", true},
      {"/docs/", true},
      {"/docs/api/x", true},
      {"/docsx", false},
      {"/Docs", false},
      {"/api/", true},
      {"/api/v1", true},
      {"/api/v2/x", true},
      {"/api/v1/notifications", false},
      {"/api/v1/push/devices", false},
      {"/api", false},
      {"/redoc", true},
      {"/redoc/x", false},
      {"/openapi.json", true},
      {"/openapi.json.bak", false},
      {"/legal/terms", true},
      {"/legal", false},
      {"/downloads/app.deb", true},
      {"/tenders", false},
      {"/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_web_only_path(c.path), c.web_only) << c.path;
}

TEST(TrimUnicodeSpace, DecodesStrictly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // Malformed bytes must stay as they are and stop the trimming. A lax decoder would read C0 A0
  // and E0 80 A0 as 0x20, and E0 82 A0 as (2 << 6) + 0x20 = 0xA0, and so remove them as spaces. In
  // "\xE0\x82\xA0 light" even the real space survives, because it comes after such bytes.
  const Case cases[] = {
      {" \t\r\nlight\n", "light"},
      {"\u00a0\u3000light\u2029\u0085", "light"},
      {"\u00a0 \u3000", ""},
      {"", ""},
      {"da rk", "da rk"},
      // Overlong forms of U+0020 and U+00A0 are no spaces.
      {"\xC0\xA0light", "\xC0\xA0light"},
      {"light\xE0\x80\xA0", "light\xE0\x80\xA0"},
      {"\xE0\x82\xA0 light", "\xE0\x82\xA0 light"},
      // A cut-off U+3000 (E3 80 80), alone, before and after the word.
      {"\xE3\x80", "\xE3\x80"},
      {"\xE3\x80 light", "\xE3\x80 light"},
      {"light \xE3\x80", "light \xE3\x80"},
      // A UTF-16 surrogate (U+D800) is no code point.
      {"\xED\xA0\x80light ", "\xED\xA0\x80light"},
      {" light\xED\xA0\x80", "light\xED\xA0\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_space(c.text), c.trimmed) << c.text;
}

TEST(ResolveCabinetUrl, Table) {
  struct Case {
    const char* text;
    std::optional<std::string> href;
  };
  // Text has to be a path with one leading slash or a full https address of the cabinet. Two
  // slashes name a host, so they are refused even for the cabinet's own. The asset and qvshell
  // addresses count as internal above but are no cabinet pages. The stray byte FF becomes U+FFFD,
  // percent-encoded as EF BF BD.
  const Case cases[] = {
      {"/funnel", "https://quorvane.ua/funnel"},
      {"  /funnel \n", "https://quorvane.ua/funnel"},
      {"\u00a0\u3000/funnel\u2029", "https://quorvane.ua/funnel"},
      {"/", "https://quorvane.ua/"},
      {"/tenders/5?tab=docs#top", "https://quorvane.ua/tenders/5?tab=docs#top"},
      {"//evil.com/x", std::nullopt},
      {"//quorvane.ua/x", std::nullopt},
      {"https://quorvane.ua/settings", "https://quorvane.ua/settings"},
      {"https://www.quorvane.ua/settings", "https://www.quorvane.ua/settings"},
      {"http://quorvane.ua/settings", std::nullopt},
      {"https://evil.com/", std::nullopt},
      {"asset://localhost/x", std::nullopt},
      {"qvshell://localhost/index.html", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"funnel", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"/\xff", "https://quorvane.ua/%EF%BF%BD"},
  };
  for (const Case& c : cases) {
    const auto resolved = resolve_cabinet_url(c.text, https_base());
    EXPECT_EQ(resolved ? std::optional(resolved->href()) : std::nullopt, c.href) << c.text;
  }
}

}  // namespace
}  // namespace qv
