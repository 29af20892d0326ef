// Runs the service in-process on free ports and talks HTTP to it.
#include "demo-service/service.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "demo-service/cookies.h"
#include "demo-service/template.h"
#include "eventually.h"

namespace qv::demo {
namespace {

// The process id separates test processes that run side by side, and the counter separates
// fixtures within one process, so no two tests share a log file.
std::string unique_log_path() {
  static std::atomic<int> counter{0};
  return ::testing::TempDir() + "demo-service-" + std::to_string(getpid()) + "-" +
         std::to_string(counter++) + ".log";
}

// Searching from the right skips the colon after the scheme: an origin ending in ":40123" gives
// 40123.
int port_of(const std::string& origin) { return std::stoi(origin.substr(origin.rfind(':') + 1)); }

// Gives each test a running service of its own, with its own ports and log file. Each member is
// built from the one above it, so the declaration order matters: the path opens the stream, the
// stream feeds the log, and the log goes to the service. Destruction runs the other way, so the
// service goes before the log and the stream.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { service_.start(); }
  void TearDown() override {
    // The service stops before its log file is removed. A test may already have stopped it, so
    // stop() has to bear a second call.
    service_.stop();
    std::filesystem::remove(log_path_);
  }

  // The ports differ from run to run, so clients take the origin from urls(). Each call makes a
  // new client, which carries no cookies unless a test passes them.
  httplib::Client cabinet() const { return httplib::Client(service_.urls().cabinet); }
  httplib::Client foreign() const { return httplib::Client(service_.urls().foreign); }

  // Reads the file from its beginning on every call, so a test can call this repeatedly until the
  // expected lines have arrived. A line that is not valid JSON makes parse throw and fails the
  // test.
  std::vector<nlohmann::json> log_lines() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(log_path_);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  const std::string log_path_ = unique_log_path();
  std::ofstream log_file_{log_path_};
  RequestLog log_{log_file_};
  // Port 0 on both sites lets the system pick free ports, so tests can run in parallel without
  // colliding.
  DemoService service_{ServiceAddress{"127.0.0.1", 0, 0}, log_};
};

enum class Site { kCabinet, kForeign };
// Selects the page checks: kCabinet expects HTML with the top header, kPlain expects HTML without
// it, and kNone skips the HTML checks but still expects no header.
enum class Frame { kCabinet, kPlain, kNone };

struct RouteCase {
  Site site;
  const char* path;
  int status;
  Frame frame;
  // Text the page must contain; {{cabinet}} and {{foreign}} stand for the actual origins.
  const char* marker;
};

// GoogleTest finds this overload by argument-dependent lookup and names a failing case by its path
// instead of dumping the bytes of the struct.
void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.path; }

// Joining the fixture with the parameter interface starts a fresh service for every route case.
class RouteTest : public ServiceTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTest, AnswersWithItsPage) {
  const RouteCase& c = GetParam();
  auto client = c.site == Site::kCabinet ? cabinet() : foreign();
  const auto res = client.Get(c.path);
  // The result is empty when no response arrived, so the test has to stop here before the
  // dereferences below.
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, c.status);
  // The marker is filled in at run time because the origins are known only once the ports are
  // bound. A marker without placeholders comes through unchanged.
  const std::string marker =
      fill(c.marker, {{"cabinet", service_.urls().cabinet}, {"foreign", service_.urls().foreign}});
  EXPECT_NE(res->body.find(marker), std::string::npos) << "missing: " << marker;

  const bool has_cabinet_header = res->body.find(R"(<header class="top">)") != std::string::npos;
  // Compares in both directions: a header on a plain page fails just like a missing one on a
  // cabinet page.
  EXPECT_EQ(has_cabinet_header, c.frame == Frame::kCabinet);
  if (c.frame != Frame::kNone) {
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // The pattern leaves out the closing bracket, so the tag may carry more attributes after lang.
    EXPECT_NE(res->body.find(R"(<html lang="uk")"), std::string::npos);
  }
}

// The pairs mark the limits of the routes. A tender number of seven digits is served, while one of
// ten digits or with a letter in it gives 404. The path /outside exists only on the foreign site
// and /tenders only on the cabinet. The escaped /docs path must appear in the page as HTML
// entities, not as a live tag.
INSTANTIATE_TEST_SUITE_P(
    Routes, RouteTest,
    ::testing::Values(
        RouteCase{Site::kCabinet, "/healthz", 200, Frame::kNone, "ok"},
        RouteCase{Site::kCabinet, "/tenders", 200, Frame::kCabinet, R"(href="/tenders/524")"},
        RouteCase{Site::kCabinet, "/tenders/517", 200, Frame::kCabinet,
                  R"(href="/docs/tenders/517")"},
        RouteCase{Site::kCabinet, "/tenders/517", 200, Frame::kCabinet, "{{foreign}}/outside"},
        RouteCase{Site::kCabinet, "/tenders/4000000", 200, Frame::kCabinet, "4000000"},
        RouteCase{Site::kCabinet, "/tenders/51a", 404, Frame::kPlain, "Сторінку не знайдено"},
        RouteCase{Site::kCabinet, "/tenders/1234567890", 404, Frame::kPlain,
                  "Сторінку не знайдено"},
        RouteCase{Site::kCabinet, "/funnel", 200, Frame::kCabinet, "В роботі"},
        RouteCase{Site::kCabinet, "/settings", 200, Frame::kCabinet, R"(href="?theme=system")"},
        RouteCase{Site::kCabinet, "/billing", 200, Frame::kCabinet, "{{foreign}}/pay"},
        RouteCase{Site::kCabinet, "/billing?paid=1", 200, Frame::kCabinet, "Оплату отримано"},
        RouteCase{Site::kCabinet, "/frame-host", 200, Frame::kCabinet,
                  R"(<iframe src="{{foreign}}/outside")"},
        RouteCase{Site::kCabinet, "/login", 200, Frame::kPlain, R"(name="password")"},
        RouteCase{Site::kCabinet, "/docs", 200, Frame::kPlain, "Документація API"},
        RouteCase{Site::kCabinet, "/docs/%3Cb%3E", 200, Frame::kPlain, "/docs/&lt;b&gt;"},
        RouteCase{Site::kCabinet, "/legal/privacy", 200, Frame::kPlain,
                  "Політика конфіденційності"},
        RouteCase{Site::kCabinet, "/legal", 404, Frame::kPlain, "Сторінку не знайдено"},
        RouteCase{Site::kCabinet, "/outside", 404, Frame::kPlain, "Сторінку не знайдено"},
        RouteCase{Site::kForeign, "/outside", 200, Frame::kPlain, "Зовнішній сайт"},
        RouteCase{Site::kForeign, "/pay", 200, Frame::kPlain, "{{cabinet}}/billing?paid=1"},
        RouteCase{Site::kForeign, "/frame", 200, Frame::kPlain,
                  R"(<iframe src="{{cabinet}}/tenders")"},
        RouteCase{Site::kForeign, "/tenders", 404, Frame::kPlain, "Сторінку не знайдено"}));

TEST_F(ServiceTest, BareOriginLeadsToTenders) {
  const auto res = cabinet().Get("/");
  ASSERT_TRUE(res);
  // httplib does not follow redirects unless told to, so the 302 itself can be inspected.
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "/tenders");
}

// An answer can carry several Set-Cookie headers, so they are read by index; a lookup without an
// index would give just the first. An answer without cookies gives an empty vector.
std::vector<std::string> set_cookies(const httplib::Response& res) {
  std::vector<std::string> out;
  for (size_t i = 0; i < res.get_header_value_count("Set-Cookie"); ++i) {
    out.push_back(res.get_header_value("Set-Cookie", i));
  }
  return out;
}

// "name=value" from a Set-Cookie value, as a browser sends it back.
std::string cookie_pair(const std::string& set_cookie) {
  // Cuts off the attributes: "qv_csrf=abc; Path=/" becomes "qv_csrf=abc". Without a semicolon find
  // returns npos, and substr then keeps the whole text.
  return set_cookie.substr(0, set_cookie.find(';'));
}

// Reads the sign-in state from the mark on the body tag of a page that is served to signed-out
// visitors as well. The result is also false when no response arrives.
bool page_is_signed_in(httplib::Client& client, const std::string& cookie_header) {
  const auto res = client.Get("/tenders", {{"Cookie", cookie_header}});
  return res && res->body.find(R"(<body data-auth="1">)") != std::string::npos;
}

TEST_F(ServiceTest, SignInAndOut) {
  auto client = cabinet();
  EXPECT_FALSE(page_is_signed_in(client, ""));

  const auto login = client.Post("/login", httplib::Params{{"login", "olena"}, {"password", "x"}});
  ASSERT_TRUE(login);
  // After a 303 the browser fetches the next page with GET, so reloading that page does not send
  // the form again.
  EXPECT_EQ(login->status, 303);
  EXPECT_EQ(login->get_header_value("Location"), "/tenders");
  const auto cookies = set_cookies(*login);
  ASSERT_EQ(cookies.size(), 2u);
  // The order counts: signed_in_cookie and the checks below take the session cookie first and the
  // CSRF cookie second.
  EXPECT_TRUE(cookies[0].starts_with("qv_session="));
  EXPECT_NE(cookies[0].find("HttpOnly"), std::string::npos);
  EXPECT_TRUE(cookies[1].starts_with("qv_csrf="));
  EXPECT_EQ(cookies[1].find("HttpOnly"), std::string::npos) << "the page script reads the token";
  const std::string session = cookie_pair(cookies[0]);
  EXPECT_TRUE(page_is_signed_in(client, session + "; " + cookie_pair(cookies[1])));

  const auto logout = client.Get("/logout", {{"Cookie", session}});
  ASSERT_TRUE(logout);
  EXPECT_EQ(logout->status, 303);
  EXPECT_EQ(logout->get_header_value("Location"), "/login");
  for (const std::string& cleared : set_cookies(*logout)) {
    // Max-Age=0 tells the browser to drop the cookie at once.
    EXPECT_NE(cleared.find("Max-Age=0"), std::string::npos) << cleared;
  }
  EXPECT_FALSE(page_is_signed_in(client, session)) << "the old token must not sign in again";
}

TEST_F(ServiceTest, SignInNeedsBothFields) {
  // The login is filled in and only the password is empty, so one missing field must be enough to
  // refuse the form.
  const auto res = cabinet().Post("/login", httplib::Params{{"login", "olena"}, {"password", ""}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->get_header_value_count("Set-Cookie"), 0u);
  EXPECT_NE(res->body.find("Вкажіть логін і пароль"), std::string::npos);
}

TEST_F(ServiceTest, MadeUpSessionDoesNotSignIn) {
  auto client = cabinet();
  // The cookie has the right name but a value that no sign-in handed out, so having a session
  // cookie is not enough.
  EXPECT_FALSE(page_is_signed_in(client, "qv_session=00000000000000000000000000000000"));
}

// Signs in and returns both cookies joined as one Cookie header value, the session first. It reads
// the answer without checks, so the service must be running and must set two cookies at sign-in.
std::string signed_in_cookie(httplib::Client& client) {
  const auto login = client.Post("/login", httplib::Params{{"login", "olena"}, {"password", "x"}});
  const auto cookies = set_cookies(*login);
  return cookie_pair(cookies[0]) + "; " + cookie_pair(cookies[1]);
}

// Polls the feed once and returns the parsed body, or a null value when no response came. With
// exceptions turned off, a malformed body gives a discarded value that fails the caller's
// comparison. This matters on the polling threads, where an escaping exception would end the whole
// test program.
nlohmann::json feed_answer(httplib::Client& client, const std::string& cookie, int since) {
  const auto res = client.Get("/api/v1/notifications?since=" + std::to_string(since) + "&token=t",
                              {{"Cookie", cookie}});
  EXPECT_TRUE(res && res->status == 200);
  return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
}

TEST_F(ServiceTest, TheFeedFollowsTheCursorForSignedInUsers) {
  auto client = cabinet();
  const auto signed_out = client.Get("/api/v1/notifications?since=-1&token=t");
  ASSERT_TRUE(signed_out);
  // The feed sends a signed-out client to the login page, whereas the push device call answers
  // 401.
  EXPECT_EQ(signed_out->status, 302);
  EXPECT_EQ(signed_out->get_header_value("Location"), "/login");

  const std::string cookie = signed_in_cookie(client);
  ASSERT_TRUE(client.Post("/__control/events", R"([{"title":"a"},{"title":"b","url":"/x"}])",
                          "application/json"));
  // The cursor counts the events so far, here 2. A since of -1 means "from now on" and skips both
  // events, 0 returns both, and 1 returns only the second. A value past the end, such as 5,
  // returns nothing and brings the client back to cursor 2.
  EXPECT_EQ(feed_answer(client, cookie, -1), nlohmann::json::parse(R"({"items":[],"cursor":2})"));
  EXPECT_EQ(
      feed_answer(client, cookie, 0),
      nlohmann::json::parse(R"({"items":[{"title":"a"},{"title":"b","url":"/x"}],"cursor":2})"));
  EXPECT_EQ(feed_answer(client, cookie, 1)["items"].size(), 1u);
  EXPECT_EQ(feed_answer(client, cookie, 5), nlohmann::json::parse(R"({"items":[],"cursor":2})"));

  // A canned answer is used once, then the feed answers again.
  ASSERT_TRUE(client.Post("/__control/answers", R"({"path":"/api/v1/notifications","status":503})",
                          "application/json"));
  // Calls the client directly because feed_answer expects status 200.
  const auto canned = client.Get("/api/v1/notifications?since=2", {{"Cookie", cookie}});
  ASSERT_TRUE(canned);
  EXPECT_EQ(canned->status, 503);
  EXPECT_EQ(feed_answer(client, cookie, 2)["cursor"], 2);
}

TEST_F(ServiceTest, AHeldPollAnswersWithTheNextEventOrWhenTheServiceStops) {
  auto client = cabinet();
  const std::string cookie = signed_in_cookie(client);
  // A hold of 60 seconds is far longer than the steps below should need, so a prompt answer comes
  // from the event or from the stop, not from the hold running out.
  ASSERT_TRUE(client.Post("/__control/hold?ms=60000", "", "text/plain"));
  // Tells when the service is holding exactly one poll. The event must not be posted earlier: a
  // poll with since=-1 skips events that came before it, so it would miss this one and go on
  // waiting.
  const auto waiting = [&] {
    const auto state = client.Get("/__control/state");
    return state && nlohmann::json::parse(state->body)["waiting_polls"] == 1;
  };

  nlohmann::json answer;
  // The poll blocks its thread, so it gets a client of its own and leaves the main one free for
  // the control calls.
  std::thread poll([&] {
    auto own = cabinet();
    answer = feed_answer(own, cookie, -1);
  });
  ASSERT_TRUE(test::eventually(waiting));
  ASSERT_TRUE(client.Post("/__control/events", R"([{"title":"new"}])", "application/json"));
  // Joining before the read ensures that the thread has finished writing the answer, so the two
  // threads never touch it at once.
  poll.join();
  EXPECT_EQ(answer, nlohmann::json::parse(R"({"items":[{"title":"new"}],"cursor":1})"));

  std::thread held([&] {
    auto own = cabinet();
    answer = feed_answer(own, cookie, 1);
  });
  ASSERT_TRUE(test::eventually(waiting));
  // Stopping must release the held poll with an empty, well-formed answer whose cursor stays at 1;
  // otherwise the join below would wait for the hold to end.
  service_.stop();
  held.join();
  EXPECT_EQ(answer, nlohmann::json::parse(R"({"items":[],"cursor":1})"));
}

TEST_F(ServiceTest, DevicesAreRecordedWithTheirCsrfTokens) {
  auto client = cabinet();
  const auto refused = client.Post("/api/v1/push/devices", R"({"token":"t"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  const std::string cookie = signed_in_cookie(client);
  // The token is read from the cookie and sent back in a header, as the page script would do. The
  // dereference relies on signed_in_cookie including qv_csrf.
  const std::string csrf = *cookie_value(cookie, "qv_csrf");
  const httplib::Headers headers{{"Cookie", cookie}, {"X-CSRF-Token", csrf}};
  const auto registered = client.Post("/api/v1/push/devices", headers,
                                      R"({"token":"t","platform":"desktop"})", "application/json");
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->status, 201);
  const auto gone = client.Post("/api/v1/push/devices/unregister", headers, R"({"token":"t"})",
                                "application/json");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 204);
  const auto state = nlohmann::json::parse(client.Get("/__control/state")->body);
  // A single entry shows that the call refused with 401 was not recorded.
  ASSERT_EQ(state["registrations"].size(), 1u);
  // The raw body is compared as text, so it must be kept exactly as sent, with its key order and
  // spacing.
  EXPECT_EQ(state["registrations"][0]["raw_body"], R"({"token":"t","platform":"desktop"})");
  EXPECT_EQ(state["registrations"][0]["csrf_header"], csrf);
  EXPECT_EQ(state["registrations"][0]["csrf_cookie"], csrf);
  EXPECT_EQ(state["unregistrations"][0]["body"]["token"], "t");
}

TEST_F(ServiceTest, TheNextVisitorCanBeSignedInAhead) {
  auto client = cabinet();
  // The request carries no session. It only arranges that the next page visit is signed in.
  ASSERT_TRUE(client.Post("/__control/sign-in-next", "", "text/plain"));
  const auto first = client.Get("/tenders");
  ASSERT_TRUE(first);
  EXPECT_NE(first->body.find(R"(<body data-auth="1">)"), std::string::npos);
  const auto cookies = set_cookies(*first);
  // The page answer itself sets the same pair of cookies as a login, so the visitor stays signed
  // in afterwards.
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_TRUE(page_is_signed_in(client, cookie_pair(cookies[0])));
  EXPECT_FALSE(page_is_signed_in(client, "")) << "only the next visitor";
}

// One request and its expected effect: the path and cookie go in, shown is the preference the page
// must carry, and stored is what the answer must save.
struct ThemeCase {
  const char* path;
  const char* cookie;
  const char* shown;
  const char* stored;  // qv_theme value set by the answer, "" when none is set
};

void PrintTo(const ThemeCase& c, std::ostream* out) { *out << c.path << " with " << c.cookie; }

class ThemeTest : public ServiceTest, public ::testing::WithParamInterface<ThemeCase> {};

TEST_P(ThemeTest, PageShowsAndStoresTheChosenTheme) {
  const ThemeCase& c = GetParam();
  const auto res = cabinet().Get(c.path, {{"Cookie", c.cookie}});
  ASSERT_TRUE(res);
  // The closing quote is part of the search text, so a longer value that merely starts with the
  // expected one does not match.
  EXPECT_NE(res->body.find(std::string(R"(data-theme-pref=")") + c.shown + '"'), std::string::npos);
  const auto cookies = set_cookies(*res);
  if (*c.stored == '\0') {
    // Without a valid choice in the query the answer must set no cookies at all, so a plain page
    // view never rewrites the stored theme.
    EXPECT_TRUE(cookies.empty());
  } else {
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookie_pair(cookies[0]), std::string("qv_theme=") + c.stored);
  }
}

// The order of precedence is a valid query value, then a valid cookie, then "system". The unknown
// "blue" counts as absent: in the query it falls back to the cookie's "dark", and in the cookie it
// falls back to "system".
INSTANTIATE_TEST_SUITE_P(
    Choices, ThemeTest,
    ::testing::Values(ThemeCase{"/settings", "", "system", ""},
                      ThemeCase{"/settings?theme=dark", "", "dark", "dark"},
                      ThemeCase{"/tenders?theme=system", "qv_theme=dark", "system", "system"},
                      ThemeCase{"/funnel", "qv_theme=light", "light", ""},
                      ThemeCase{"/funnel?theme=blue", "qv_theme=dark", "dark", ""},
                      ThemeCase{"/billing", "qv_theme=blue", "system", ""}));

TEST_F(ServiceTest, LogsRequestsOnBothPorts) {
  ASSERT_TRUE(
      cabinet().Get("/tenders?a=1", {{"User-Agent", "probe"}, {"Cookie", "qv_theme=dark"}}));
  ASSERT_TRUE(foreign().Get("/no-such-page"));

  // Having both answers does not prove that both lines are in the file yet, so the test waits for
  // them.
  ASSERT_TRUE(test::eventually([this] { return log_lines().size() == 2; }))
      << "lines: " << log_lines().size();
  // The two requests run on different threads, so either may be logged first.
  auto lines = log_lines();
  if (lines[0]["port"] != port_of(service_.urls().cabinet)) std::swap(lines[0], lines[1]);
  // Comparing whole objects also fails on an extra field, not just on a wrong or missing one.
  EXPECT_EQ(lines[0], (nlohmann::json{{"port", port_of(service_.urls().cabinet)},
                                      {"method", "GET"},
                                      {"path", "/tenders"},
                                      {"query", "a=1"},
                                      {"ua", "probe"},
                                      {"cookie", "qv_theme=dark"}}));
  EXPECT_EQ(lines[1]["port"], port_of(service_.urls().foreign));
  EXPECT_EQ(lines[1]["path"], "/no-such-page");
}

TEST(ServiceStartTest, PortInUseIsReported) {
  std::ostringstream sink;
  RequestLog log(sink);
  // The first service is never started: constructing it is enough to take the port, and it must
  // stay alive while the second one tries.
  DemoService first(ServiceAddress{"127.0.0.1", 0, 0}, log);
  const int taken = port_of(first.urls().cabinet);
  EXPECT_THROW(DemoService(ServiceAddress{"127.0.0.1", taken, 0}, log), std::runtime_error);
}

}  // namespace
}  // namespace qv::demo
