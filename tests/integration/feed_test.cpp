// The notification feed of cabinet pages and desktop notifications: registration, polling,
// what each answer leads to, logout, the desktop_notify command, and one event end to end.
#include <gtest/gtest.h>

#include <regex>

#include "harness.h"
#include "notification_server.h"
#include "service_controls.h"
#include "tray_host.h"
#include "x11_window.h"

namespace qv::test {
namespace {

using nlohmann::json;

class Feed : public ::testing::Test {
 protected:
  void start(std::vector<std::string> args = {}) {
    program.emplace(home, std::move(args));
    ASSERT_TRUE(tray.wait_for_item(deadline_in(std::chrono::seconds(20))));
    ASSERT_TRUE(eventually([&] { return !page_loads(service).empty(); }));
  }

  void open(const std::string& cabinet_path) {
    EXPECT_EQ(Program::launch_again(home, {link_to(cabinet_path)}), 0);
  }

  // Loads a cabinet page, which polls the feed at once; returns that poll's query.
  std::string poll_on(const std::string& cabinet_path) {
    const size_t polls = feed_queries(service).size();
    open(cabinet_path);
    EXPECT_TRUE(eventually([&] { return feed_queries(service).size() > polls; }));
    const auto queries = feed_queries(service);
    return queries.size() > polls ? queries[polls] : "";
  }

  std::string next_poll_on(const std::string& cabinet_path, const std::string& expected_since) {
    const std::string query = poll_on(cabinet_path);
    EXPECT_EQ(query_value(query, "since"), expected_since) << query;
    return query;
  }

  // The notifications shown so far, once there are `count` of them, as (title, text) pairs.
  std::vector<std::pair<std::string, std::string>> shown(size_t count) {
    EXPECT_TRUE(eventually([&] { return notifications.received().size() >= count; }))
        << notifications.received().size();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& n : notifications.received()) pairs.emplace_back(n.summary, n.body);
    return pairs;
  }

  std::vector<std::string> windows() const { return visible_windows_named(display_name); }

  // Position of the first logged request matching method and path at or after `from`.
  size_t position_of(const std::string& method, const std::string& path, size_t from = 0) const {
    const auto requests = service.requests();
    for (size_t i = from; i < requests.size(); ++i)
      if (requests[i]["method"] == method && requests[i]["path"] == path) return i;
    return requests.size();
  }

  NotificationServer notifications;
  TrayHost tray;  // the program lives in the tray while its window is closed
  TempHome home;
  DemoService service{home.path() / "service.log"};
  std::optional<Program> program;
};

using Note = std::pair<std::string, std::string>;
using Shown = std::vector<Note>;

TEST_F(Feed, RegistersOncePerRunAndShowsWhatEachPollBrings) {
  sign_in_next_visitor();
  start();
  ASSERT_TRUE(eventually([&] { return !feed_queries(service).empty(); }));
  const std::string first = feed_queries(service).front();
  EXPECT_TRUE(std::regex_match(first, std::regex("since=-1&token=desktop-[0-9a-f]{32}"))) << first;
  const std::string token = *query_value(first, "token");

  const json registrations = service_state()["registrations"];
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0]["raw_body"], R"({"token":")" + token +
                                              R"(","platform":"desktop","app_version":")" +
                                              QV_VERSION + R"(","device_name":"ПК · Linux"})");
  EXPECT_EQ(registrations[0]["content_type"], "application/json");
  EXPECT_NE(registrations[0]["csrf_header"], "");
  EXPECT_EQ(registrations[0]["csrf_header"], registrations[0]["csrf_cookie"]);

  // Three events are shown one by one, in order; an event without text or link gets "".
  add_feed_events(json::parse(R"([
      {"title": "Перший тендер", "body": "Папір", "url": "/tenders/1"},
      {"title": "Другий тендер", "body": "Фарба", "url": "/tenders/2"},
      {"title": "Третій тендер"}])"));
  next_poll_on("/tenders", "0");
  EXPECT_EQ(shown(3),
            (Shown{{"Перший тендер", "Папір"}, {"Другий тендер", "Фарба"}, {"Третій тендер", ""}}));

  // Four or more become one summary named after the last.
  add_feed_events(json::parse(R"([{"title": "4"}, {"title": "5"}, {"title": "6"},
                                  {"title": "Сьомий тендер", "body": "Цемент"}])"));
  next_poll_on("/funnel", "3");
  EXPECT_EQ(shown(4).back(), Note("Кворвейн: 4 нових подій", "Сьомий тендер"));

  // An answer without a cursor is stored as "0", so the next poll starts from the beginning.
  queue_answer("/api/v1/notifications", {{"status", 200}, {"body", R"({"items":null})"}});
  next_poll_on("/tenders", "7");
  next_poll_on("/tenders", "0");
  EXPECT_EQ(shown(5).back(), Note("Кворвейн: 7 нових подій", "Сьомий тендер"));

  // Failed polls store nothing and show nothing: the event comes with the next good poll.
  add_feed_events(json::parse(R"([{"title": "Восьмий тендер", "body": "Пісок"}])"));
  queue_answer("/api/v1/notifications", {{"status", 302}, {"location", "/login"}});
  next_poll_on("/tenders", "7");
  queue_answer("/api/v1/notifications", {{"status", 200}, {"body", "<html>не JSON</html>"}});
  next_poll_on("/tenders", "7");
  queue_answer("/api/v1/notifications", {{"status", 200}, {"body", "null"}});
  next_poll_on("/tenders", "7");
  queue_answer("/api/v1/notifications", {{"status", 503}, {"body", R"({"items":[]})"}});
  next_poll_on("/tenders", "7");
  next_poll_on("/tenders", "7");
  EXPECT_EQ(shown(6).back(), Note("Восьмий тендер", "Пісок"));
  EXPECT_EQ(notifications.received().size(), 6u);

  // A stored cursor that does not begin with a number counts as 0.
  open(check_page("garbage-cursor", R"js(
localStorage.setItem("qv_desk_cursor", "abc12");
qvTest.report("garbage-cursor", true);
)js"));
  ASSERT_TRUE(wait_for_check(service, "garbage-cursor"));
  next_poll_on("/tenders", "0");

  EXPECT_EQ(service_state()["registrations"].size(), 1u);
  for (const std::string& query : feed_queries(service))
    EXPECT_EQ(query_value(query, "token"), token) << query;
}

TEST_F(Feed, SigningOutUnregistersTheDeviceFirst) {
  start();
  const std::string submit_logout = R"js(
window.addEventListener("load", function () {
  document.body.insertAdjacentHTML("beforeend",
      '<form method="post" action="/logout"><button type="submit">Вийти</button></form>');
  document.querySelector("form button").click();
});
)js";
  // Without a device token the form goes out untouched.
  open(check_page("logout", submit_logout));
  ASSERT_TRUE(service.wait_for("/logout"));
  EXPECT_EQ(service.count("/api/v1/push/devices/unregister"), 0u);
  // Pages that are not signed in neither registered nor polled.
  EXPECT_EQ(service.count("/api/v1/push/devices"), 0u);
  EXPECT_TRUE(feed_queries(service).empty());

  sign_in_next_visitor();
  open("/tenders");
  ASSERT_TRUE(eventually([&] { return !feed_queries(service).empty(); }));
  const std::string token = *query_value(feed_queries(service).front(), "token");

  const size_t from = service.requests().size();
  open(check_page("logout", submit_logout));
  ASSERT_TRUE(
      eventually([&] { return position_of("POST", "/logout", from) < service.requests().size(); }));
  EXPECT_LT(position_of("POST", "/api/v1/push/devices/unregister", from),
            position_of("POST", "/logout", from));
  const json unregistrations = service_state()["unregistrations"];
  ASSERT_EQ(unregistrations.size(), 1u);
  EXPECT_EQ(unregistrations[0]["raw_body"], R"({"token":")" + token + R"("})");
  EXPECT_EQ(unregistrations[0]["content_type"], "application/json");
  EXPECT_NE(unregistrations[0]["csrf_header"], "");
  EXPECT_EQ(unregistrations[0]["csrf_header"], unregistrations[0]["csrf_cookie"]);

  // The next user of this computer registers it again under the same token, from a fresh cursor.
  sign_in_next_visitor();
  const size_t polls = feed_queries(service).size();
  open("/tenders");
  ASSERT_TRUE(eventually([&] { return feed_queries(service).size() > polls; }));
  EXPECT_EQ(feed_queries(service)[polls], "since=-1&token=" + token);
  const json registrations = service_state()["registrations"];
  ASSERT_EQ(registrations.size(), 2u);
  EXPECT_EQ(registrations[1]["body"]["token"], token);
  EXPECT_EQ(service.count("/logout"), 2u);
}

// What a page hands to desktop_notify in one call, and what it reported back.
std::string notify_script(const std::string& tag, const json& calls, bool when_hidden) {
  return "var TAG = " + json(tag).dump() + ", CALLS = " + calls.dump() +
         ", WHEN_HIDDEN = " + (when_hidden ? "true" : "false") + ";\n" + R"js(
function send() {
  Promise.all(CALLS.map(function (args) {
    return window.__QV_HOST__.invoke("desktop_notify", args).then(
        function (v) { return { ok: true, value: v }; },
        function (e) { return { ok: false, error: String(e) }; });
  })).then(function (outcomes) { qvTest.report(TAG, outcomes); });
}
window.addEventListener("load", function () {
  if (!WHEN_HIDDEN) return send();
  document.addEventListener("visibilitychange", function () {
    if (document.visibilityState === "hidden") send();
  });
  qvTest.report(TAG + "-armed", true);
});
)js";
}

TEST_F(Feed, DesktopNotifyRemembersTheLinkOnlyWhenTheWindowIsNotInFront) {
  start();
  const size_t loads_at_start = page_loads(service).size();
  // In front: shown, and the link is not kept.
  open(check_page(
      "front",
      notify_script("front",
                    json::array({{{"title", "Спереду"}, {"body", "Текст"}, {"url", "/funnel"}}}),
                    false)));
  const auto front = wait_for_check(service, "front");
  ASSERT_TRUE(front);
  EXPECT_EQ(*front, json::parse(R"([{"ok":true,"value":null}])"));
  EXPECT_EQ(shown(1), (Shown{{"Спереду", "Текст"}}));
  // Coming back now opens nothing; the next link is the next page.
  EXPECT_EQ(Program::launch_again(home), 0);
  open("/tenders/9");
  ASSERT_TRUE(eventually([&] { return page_loads(service).back().page == "/tenders/9"; }));

  // In the background: the last accepted link is kept; texts are cut by code points.
  std::string title, title_shown;  // 200 characters, of one and two bytes
  for (int i = 0; i < 200; ++i) {
    title += i % 2 ? "я" : "a";
    if (i < 120) title_shown += i % 2 ? "я" : "a";
  }
  std::string emoji_body;
  for (int i = 0; i < 300; ++i) emoji_body += "\xF0\x9F\x94\x94";  // U+1F514
  const json calls = {
      {{"title", title}, {"body", emoji_body}, {"url", "/tenders/5"}},
      {{"title", "Другий"}, {"body", ""}, {"url", " /tenders/7 "}},
      {{"title", "Без посилання"}, {"body", "—"}, {"url", nullptr}},
      {{"title", "Чуже посилання"}, {"body", "—"}, {"url", "//example.com/tenders"}},
      {{"title", "Інша схема"}, {"body", "—"}, {"url", "ftp://127.0.0.1/tenders"}},
  };
  open(check_page("back", notify_script("back", calls, true)));
  ASSERT_TRUE(wait_for_check(service, "back-armed"));
  ASSERT_TRUE(request_window_close(windows().front()));
  const auto back = wait_for_check(service, "back");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), calls.size());
  for (const auto& outcome : *back) EXPECT_EQ(outcome, json::parse(R"({"ok":true,"value":null})"));
  const auto all = shown(7);
  // The first one is the notice that the program keeps running in the background.
  EXPECT_EQ(all[2].first, title_shown);
  EXPECT_EQ(all[2].second, emoji_body.substr(0, 240 * 4));
  EXPECT_EQ(all[3], Note("Другий", ""));

  // Coming back opens the last link once; the link of the call made in front never opens.
  EXPECT_EQ(Program::launch_again(home), 0);
  EXPECT_TRUE(eventually([&] {
    const auto loads = page_loads(service);
    return loads.back().page == "/tenders/7";
  }));
  EXPECT_EQ(windows().size(), 1u);
  for (size_t i = loads_at_start; i < page_loads(service).size(); ++i)
    EXPECT_NE(page_loads(service)[i].page, "/funnel");
}

TEST_F(Feed, ANewEventReachesTheUserOfAHiddenProgramAndOneClickOpensIt) {
  sign_in_next_visitor();
  hold_feed_polls(std::chrono::seconds(60));
  start({"--hidden"});
  ASSERT_TRUE(eventually([] { return service_state()["waiting_polls"] == 1; }));
  EXPECT_TRUE(windows().empty());

  add_feed_events(json::parse(R"([{"title": "Новий тендер за вашим фільтром",
                                   "body": "Постачання офісного паперу, 120 000 грн",
                                   "url": "/tenders/517"}])"));
  ASSERT_TRUE(eventually([&] { return notifications.received().size() == 1; }));
  const auto notification = notifications.received().front();
  EXPECT_EQ(notification.summary, "Новий тендер за вашим фільтром");
  EXPECT_EQ(notification.body, "Постачання офісного паперу, 120 000 грн");
  EXPECT_TRUE(windows().empty());

  notifications.click(notification.id);
  EXPECT_TRUE(eventually([&] { return windows().size() == 1; }));
  EXPECT_TRUE(eventually([&] { return page_loads(service).back().page == "/tenders/517"; }));
}

// Servers that read bodies as markup get "&", "<" and ">" escaped; others get the text as it is.
TEST(NotificationTexts, AreEscapedOnlyForServersThatReadMarkup) {
  const json call = {{"title", "Ремонт <даху> & фасаду"},
                     {"body", "Ремонт <даху> & <b>фасаду</b>"}};
  for (const bool markup : {false, true}) {
    SCOPED_TRACE(markup ? "body-markup" : "plain");
    NotificationServer notifications(markup);
    TempHome home;
    DemoService service{home.path() / "service.log"};
    Program program(home);
    ASSERT_TRUE(eventually([&] { return !page_loads(service).empty(); }));
    EXPECT_EQ(
        Program::launch_again(
            home,
            {link_to(check_page("texts", notify_script("texts", json::array({call}), false)))}),
        0);
    ASSERT_TRUE(eventually([&] { return notifications.received().size() == 1; }));
    const auto shown = notifications.received().front();
    EXPECT_EQ(shown.summary, "Ремонт <даху> & фасаду");
    EXPECT_EQ(shown.body, markup ? "Ремонт &lt;даху&gt; &amp; &lt;b&gt;фасаду&lt;/b&gt;"
                                 : "Ремонт <даху> & <b>фасаду</b>");
  }
}

}  // namespace
}  // namespace qv::test
