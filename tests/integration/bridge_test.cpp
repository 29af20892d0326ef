// The bridge script in the real engine, on the demo service's pages: where it installs itself,
// and what it does there (theme, toasts, links, back navigation, update banner, monitor run).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "harness.h"
#include "service_controls.h"

namespace qv::test {
namespace {

using nlohmann::json;

// Drives a running program against a demo service. A test hands the program a page by a second
// launch, the page's script calls the bridge and reports through the service, and the test
// compares that report with the expected JSON. A test gets a fresh home, service and program from
// the members below, so the loads and reports it counts are its own.
class Bridge : public ::testing::Test {
 protected:
  // The start page has handed over to the cabinet, whose page has reported its load.
  void SetUp() override {
    // The wait gives later tests a settled starting count of page loads. A fatal failure here
    // makes gtest skip the test body.
    ASSERT_TRUE(eventually([&] { return !page_loads(service).empty(); }));
  }

  // Opens a cabinet path in the running program, as a second launch with a link does.
  void open(const std::string& cabinet_path) {
    // The launch's result is checked without stopping the caller, so a failed launch shows up both
    // here and in whatever wait follows it.
    EXPECT_EQ(Program::launch_again(home, {link_to(cabinet_path)}), 0);
  }

  // Runs a script in a check page of the service and returns what it reported under `tag`.
  json run_check(const std::string& tag, const std::string& script, bool signed_in = false,
                 bool menu_bar = false) {
    // `check_page` makes the script available under the tag and gives the path of the page that
    // runs it, so the tag in the script's own report has to be the same one.
    open(check_page(tag, script, signed_in, menu_bar));
    auto outcome = wait_for_check(service, tag);
    EXPECT_TRUE(outcome) << tag;
    // A check that timed out has already failed the test. The null returned in its place matches
    // none of the expected values, and the caller does not have to unwrap an optional.
    return outcome.value_or(json());
  }

  // The next page load after `loads_before` loads, waiting for it.
  std::optional<PageLoad> next_load(size_t loads_before) {
    // The count serves as an index: with 3 loads before, this waits for a fourth and takes
    // `loads[3]`, even if a fifth has arrived by then. Callers must take the count before they
    // open the page. The result stays empty when the wait runs out.
    std::optional<PageLoad> load;
    eventually([&] {
      const auto loads = page_loads(service);
      if (loads.size() > loads_before) load = loads[loads_before];
      return load.has_value();
    });
    return load;
  }

  // The order of these members matters. The service writes its log inside `home`, and the program
  // runs with that home, so `home` is built first. Destruction goes the other way: the program,
  // then the service, then the directory.
  TempHome home;
  DemoService service{home.path() / "service.log"};
  Program program{home};
};

// A file that cannot be opened reads as an empty string. That lets a test poll for a file that the
// program has not written yet.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The bridge's globals, reported once the page has loaded.
const std::string report_globals =
    "window.addEventListener('load', function () {\n" + report_bridge_globals() + "});\n";

// A loopback port that refuses connections: free a moment ago, and nothing here binds ports.
int closed_port() {
  // The zeroed address leaves the port at 0, which asks the kernel to choose a free one.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), length);
  // `bind` does not report the chosen port, so it is read back from the socket. It comes in
  // network byte order, hence the `ntohs` below.
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

// Dumping the tag as JSON gives a quoted and escaped JavaScript literal: `run-202` becomes `var
// TAG = "run-202";`. Several cases can then share one script and still report under tags of their
// own.
std::string with_tag(const std::string& script, const std::string& tag) {
  return "var TAG = " + json(tag).dump() + ";\n" + script;
}

// The same reporting script is loaded once as the window's own page and once inside a frame, both
// from the service's origin. The origin being equal, the different results come from the framing.
TEST_F(Bridge, InstallsOnlyInTopLevelPagesOfTheServiceHost) {
  const json everything = {
      {"bridge", true},
      {"functions",
       {"__qvToast", "__qvDownloaded", "__qvWebOnly", "__qvBack", "__qvUpdate", "__qvRunMonitor"}},
      {"openReplaced", true},
      {"desktopClass", true}};
  const json nothing = no_bridge_globals();
  // The inner URL has a query of its own, so it is encoded to travel as a single parameter. These
  // two lambdas must stay without captures, because `Case::wrap` holds them as plain function
  // pointers.
  const auto top_level = [](const std::string& url) {
    return "/qv-test/goto?url=" + encode_component(url);
  };
  const auto in_frame = [](const std::string& url) {
    return "/qv-test/frame?src=" + encode_component(url);
  };
  struct Case {
    std::string tag;
    std::string (*wrap)(const std::string& url);
    std::string origin;
    // The port on which the case's report is awaited, kept next to the origin that the page is
    // loaded from.
    int report_port;
    json expected;
  };
  // Foreign pages never become the window's page here: the navigation policy hands them to the
  // desktop. The payment script's test runs the bridge on them in the engine directly.
  const Case cases[] = {
      {"guard-service", top_level, service_origin, service_port, everything},
      {"guard-frame", in_frame, service_origin, service_port, nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    open(c.wrap(c.origin + check_page(c.tag, with_tag(report_globals, c.tag))));
    const auto outcome = wait_for_check(service, c.tag, c.report_port);
    // Without a report there is nothing to dereference, so this stops the whole test and not just
    // the current case.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, c.expected);
  }
}

TEST_F(Bridge, ASecondCopyInTheSamePageInstallsNothing) {
  // Called for its effect, not its result: it makes the bridge's source available as a script
  // named `bridge-copy`, which the page below loads by that name.
  check_page("bridge-copy", read_text(QV_BRIDGE_SCRIPT_PATH));
  // `document.write` puts the copy into the page while it is still being parsed, so it has run by
  // the time of the load event. The theme is set beforehand to give a second installation
  // something to send.
  const json outcome = run_check("once", R"js(
document.documentElement.setAttribute("data-theme-pref", "dark");
var first = window.__qvToast;
document.write('<script src="/qv-test/scripts/bridge-copy.js"><\/script>');
window.addEventListener("load", function () {
  qvTest.report("once", {
    sameFunctions: window.__qvToast === first,
    sheets: [].filter.call(document.querySelectorAll("style"), function (s) {
      return s.textContent.indexOf("in-desktop") !== -1;
    }).length,
    themeCalls: qvTest.calls.filter(function (c) { return c.cmd === "set_theme"; }).length
  });
});
)js");
  // A copy that installed itself would show in one of three ways: a new `__qvToast` function, a
  // second style sheet mentioning `in-desktop`, or a second `set_theme` call.
  EXPECT_EQ(outcome, (json{{"sameFunctions", true}, {"sheets", 1}, {"themeCalls", 1}}));
}

// The page starts with a dark preference and then announces seven choices in a row, some of them
// repeats and some of them empty or absent.
TEST_F(Bridge, PassesTheCabinetsThemeChoicesToTheHostOnce) {
  const json outcome = run_check("theme", R"js(
var root = document.documentElement;
root.setAttribute("data-theme-pref", "dark");
window.addEventListener("load", function () {
  function choose(value) {
    if (value === null) root.removeAttribute("data-theme-pref");
    else root.setAttribute("data-theme-pref", value);
    window.dispatchEvent(new Event("qv:theme"));
  }
  ["dark", "light", "light", "", null, "system", "dark"].forEach(choose);
  qvTest.report("theme", qvTest.calls.filter(function (c) { return c.cmd === "set_theme"; })
                                     .map(function (c) { return c.args; }));
});
)js");
  // Repeats of the last value sent are dropped: the second `light` adds nothing. An empty
  // attribute, a missing one and `system` all count as `system`, so those three give one call. The
  // final `dark` is sent again because the comparison is with the previous value, not with all
  // values seen so far.
  EXPECT_EQ(outcome, json::parse(R"([{"theme":"dark"},{"theme":"light"},{"theme":"system"},
                                     {"theme":"dark"}])"));
  // The file is polled because the page's report does not tell when the host has finished writing.
  // It has to end with the last choice.
  EXPECT_TRUE(eventually([&] { return read_text(home.app_config_dir() / "theme.txt") == "dark"; }));
}

// This page defines no `uiToast`, so the bridge builds its own elements, found here by their
// `status` role directly under the body. The steps run through an error, two downloads, a failure
// and a finished download, with a snapshot of the texts in between.
TEST_F(Bridge, FallbackToastsEscapeTheTextAndKeepOneDownloadToast) {
  const json outcome = run_check("fallback-toasts", R"js(
window.addEventListener("load", function () {
  function toasts() {
    return [].filter.call(document.body.children, function (t) {
      return t.getAttribute("role") === "status";
    });
  }
  function texts() { return toasts().map(function (t) { return t.textContent; }); }
  var out = {};
  __qvToast("Помилка <b>&\"'");
  var first = toasts()[0];
  out.first = { html: first.innerHTML, style: first.getAttribute("style") };
  __qvToast("Завантаження звіт.pdf…");
  __qvToast("Завантаження акт.pdf…");
  out.twoDownloads = texts();
  __qvToast("Не вдалося завантажити файл");
  out.afterFailure = texts();
  __qvDownloaded("/nonexistent/qv/акт.pdf", "акт.pdf");
  var saved = toasts()[toasts().length - 1];
  out.saved = [].map.call(saved.children, function (c) {
    return [c.tagName, c.getAttribute("type"), c.className, c.style.marginLeft, c.textContent];
  });
  saved.querySelector("button").click();
  qvTest.until(function () { return texts().indexOf("Файл не знайдено") !== -1; }, function () {
    out.afterOpen = texts();
    qvTest.report("fallback-toasts", out);
  });
});
)js");
  // Reading `innerHTML` back escapes `<`, `>` and `&` in text but leaves quotes as they are. The
  // bare quotes here are therefore normal, and the missing `b` element is what shows that the
  // message was treated as text.
  EXPECT_EQ(outcome["first"]["html"], "<span>Помилка &lt;b&gt;&amp;\"'</span>");
  EXPECT_EQ(outcome["first"]["style"],
            "position:fixed;right:16px;bottom:16px;z-index:99999;background:#1b2433;color:#fff;"
            "padding:10px 14px;border-radius:10px;box-shadow:0 4px 14px rgba(16,24,40,.2);"
            "font:14px system-ui,sans-serif;display:flex;gap:8px;align-items:center");
  // The second download's toast takes the place of the first, while the unrelated error toast
  // stays. The failure message then replaces the download toast in the same way.
  EXPECT_EQ(outcome["twoDownloads"], json({"Помилка <b>&\"'", "Завантаження акт.pdf…"}));
  EXPECT_EQ(outcome["afterFailure"], json({"Помилка <b>&\"'", "Не вдалося завантажити файл"}));
  // The columns are tag, `type`, class, left margin and text. The span has no `type` attribute,
  // which arrives as null.
  EXPECT_EQ(outcome["saved"], json::parse(R"([
      ["SPAN", null, "", "", "Збережено в «Завантаження»: акт.pdf"],
      ["BUTTON", "button", "sm sec", "6px", "Відкрити"],
      ["BUTTON", "button", "sm sec", "6px", "Показати в теці"]])"));
  // The path does not exist, so the open button ends in an error toast. It is appended after the
  // toasts already on screen, hence the look at the last entry.
  EXPECT_EQ(outcome["afterOpen"].back(), "Файл не знайдено");
}

// The page supplies a `uiToast` that records its arguments and returns an element with a close
// mark. It never removes a toast by itself, so a toast that disappears from the snapshots was
// taken away by the bridge.
TEST_F(Bridge, TheCabinetsOwnToastsAreUsedWhenThePageHasThem) {
  const json outcome = run_check("page-toasts", R"js(
var shown = [];
window.uiToast = function (o) {
  shown.push([o.msg, o.kind, o.timeout]);
  var t = document.createElement("div");
  t.className = "toast";
  t.innerHTML = '<span class="m"></span><span class="x" data-x>×</span>';
  t.firstChild.textContent = o.msg;
  document.body.appendChild(t);
  return t;
};
window.addEventListener("load", function () {
  function texts() {
    return [].map.call(document.querySelectorAll(".toast"), function (t) {
      return t.firstChild.textContent;
    });
  }
  var out = {};
  __qvToast("Завантаження звіт.pdf…");
  __qvToast("Завантаження акт.pdf…");
  out.twoDownloads = texts();
  __qvToast("Не вдалося завантажити файл");
  out.afterFailure = texts();
  __qvDownloaded("/nonexistent/qv/акт.pdf", "акт.pdf");
  var saved = document.querySelectorAll(".toast")[1];
  out.saved = [].map.call(saved.children, function (c) { return c.textContent; });
  saved.querySelector("button").click();
  qvTest.until(function () { return shown.length === 5; }, function () {
    out.shown = shown;
    qvTest.report("page-toasts", out);
  });
});
)js");
  EXPECT_EQ(outcome["twoDownloads"], json({"Завантаження акт.pdf…"}));
  EXPECT_EQ(outcome["afterFailure"], json({"Не вдалося завантажити файл"}));
  // The two buttons go in before the close mark, which stays last.
  EXPECT_EQ(outcome["saved"],
            json({"Збережено в «Завантаження»: акт.pdf", "Відкрити", "Показати в теці", "×"}));
  // The columns are message, kind and timeout in milliseconds as passed to `uiToast`. A running
  // download has an empty kind and the longest time, 60000. The fifth call is the answer to the
  // click on the open button, which is why the script waits for five.
  EXPECT_EQ(outcome["shown"], json::parse(R"([
      ["Завантаження звіт.pdf…", "", 60000],
      ["Завантаження акт.pdf…", "", 60000],
      ["Не вдалося завантажити файл", "err", 4000],
      ["Збережено в «Завантаження»: акт.pdf", "ok", 9000],
      ["Файл не знайдено", "err", 4000]])"));
}

// A `uiToast` without a return value leaves the bridge no element to attach buttons to. The
// message must still be shown, and the script searches the whole document so that a button put
// elsewhere would be found too.
TEST_F(Bridge, ACabinetToastThatReturnsNothingGetsNoButtons) {
  const json outcome = run_check("toast-nothing", R"js(
var shown = [];
window.uiToast = function (o) { shown.push(o.msg); };
window.addEventListener("load", function () {
  __qvDownloaded("/nonexistent/qv/акт.pdf", "акт.pdf");
  var buttons = [].filter.call(document.querySelectorAll("button"), function (b) {
    return b.textContent === "Відкрити" || b.textContent === "Показати в теці";
  });
  qvTest.report("toast-nothing", { shown: shown, buttons: buttons.length });
});
)js");
  EXPECT_EQ(outcome, (json{{"shown", {"Збережено в «Завантаження»: акт.pdf"}}, {"buttons", 0}}));
}

TEST_F(Bridge, LinksOutsideTheCabinetGoToTheSystem) {
  struct Case {
    std::string href;
    std::string target;
    bool download;
    std::optional<std::string> external;  // what goes to open_external; none: the default
  };
  const std::string site = service_origin;
  const Case cases[] = {
      {"/tenders/5", "", false, std::nullopt},
      {"/api/v1/notifications", "", false, std::nullopt},
      {"/api/v2/tenders", "", false, site + "/api/v2/tenders"},
      {"/api/", "", false, site + "/api/"},
      {"/docs", "", false, site + "/docs"},
      {"/docs/guide", "", false, site + "/docs/guide"},
      {"/docsx", "", false, std::nullopt},
      {"/redoc/x", "", false, site + "/redoc/x"},
      {"/openapi.json", "", false, site + "/openapi.json"},
      {"/legal/terms", "", false, site + "/legal/terms"},
      {"/downloads/quorvane.deb", "", false, site + "/downloads/quorvane.deb"},
      {"HTTP://127.0.0.1:" + std::to_string(service_port) + "/legal/x", "", false,
       site + "/legal/x"},
      {foreign_origin + "/outside", "", false, foreign_origin + "/outside"},
      {foreign_origin + "/outside", "_blank", false, foreign_origin + "/outside"},
      {"mailto:office@example.com", "", false, "mailto:office@example.com"},
      {"tel:+380441234567", "", false, "tel:+380441234567"},
      {"ftp://example.com/file", "", false, std::nullopt},
      {"/funnel", "_blank", true, std::nullopt},
  };
  json links = json::array();
  for (const Case& c : cases)
    links.push_back({{"href", c.href}, {"target", c.target}, {"download", c.download}});
  // The script clicks the span inside the link, so the bridge has to find the enclosing anchor.
  // The page's own listener on the window notes whether the click was already prevented, then
  // prevents it itself so that the page survives to the next link. The calls made by one click are
  // those added since the count in `before`.
  const json outcome = run_check("links", "var LINKS = " + links.dump() + ";\nvar FOREIGN = " +
                                              json(foreign_origin).dump() + ";\n" + R"js(
window.addEventListener("load", function () {
  var outcomes = [];
  window.addEventListener("click", function (e) {
    outcomes.push({ prevented: e.defaultPrevented });
    e.preventDefault();  // the default would leave this page
  });
  LINKS.forEach(function (c) {
    var a = document.createElement("a");
    a.setAttribute("href", c.href);
    if (c.target) a.setAttribute("target", c.target);
    if (c.download) a.setAttribute("download", "");
    a.innerHTML = "<span>посилання</span>";
    document.body.appendChild(a);
    var before = qvTest.calls.length;
    a.firstChild.click();
    outcomes[outcomes.length - 1].external = qvTest.calls.slice(before).map(function (call) {
      return call.cmd + " " + call.args.url;
    });
  });
  var before = qvTest.calls.length;
  var opened = [window.open(FOREIGN + "/outside", "_blank"), window.open("/docs/api")];
  qvTest.report("links", {
    links: outcomes,
    opened: opened,
    openCalls: qvTest.calls.slice(before).map(function (c) { return c.cmd + " " + c.args.url; }),
    webOnly: ["/docs", "/tenders", "http://[x", FOREIGN + "/docs"].map(__qvWebOnly)
  });
});
)js");
  // The outcomes are matched to the cases by position, so a differing size would pair them wrongly
  // or read past the end.
  ASSERT_EQ(outcome["links"].size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.href + " " + c.target + (c.download ? " download" : ""));
    const json& got = outcome["links"][i];
    // A download link that the page's script clicks, with no action of the user's behind it,
    // stays with the engine: the page sees that click not taken.
    EXPECT_EQ(got["prevented"], c.external.has_value());
    // The whole list of calls is compared: exactly one `open_external` for a link that leaves, and
    // an empty list for the others.
    EXPECT_EQ(got["external"], c.external ? json({"open_external " + *c.external}) : json::array());
  }
  // `window.open` gives the page null in both cases, since what opens is outside the program. The
  // relative `/docs/api` reaches the system as an absolute address.
  EXPECT_EQ(outcome["opened"], json({nullptr, nullptr}));
  EXPECT_EQ(outcome["openCalls"], json({"open_external " + foreign_origin + "/outside",
                                        "open_external " + site + "/docs/api"}));
  // `__qvWebOnly` is true for `/docs` and false for a cabinet path. An address that cannot be
  // parsed gives false rather than an exception, and so does `/docs` on a foreign host.
  EXPECT_EQ(outcome["webOnly"], json({true, false, false, false}));
}

TEST_F(Bridge, CabinetLinksForANewWindowStayInThisOne) {
  struct Case {
    std::string tag;
    std::string script;
    std::string page;  // the page that loads next, in the same window
  };
  // Both ways of asking for a new window are covered, a `_blank` link and `window.open`. The
  // link's script reports before it clicks, since the click takes the page away. The other script
  // also checks that `window.open` returned the current window.
  const Case cases[] = {
      {"blank-link", R"js(
window.addEventListener("load", function () {
  var a = document.createElement("a");
  a.href = "/funnel";
  a.target = "_blank";
  document.body.appendChild(a);
  qvTest.report("blank-link", true);
  a.click();
});
)js",
       "/funnel"},
      {"open-cabinet", R"js(
window.addEventListener("load", function () {
  qvTest.report("open-cabinet", window.open("/tenders/3", "_blank", "noopener") === window);
});
)js",
       "/tenders/3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // Two loads follow from here: with 1 load so far, the check page is at index 1 and the cabinet
    // page it leads to at index 2.
    const size_t loads = page_loads(service).size();
    EXPECT_EQ(run_check(c.tag, c.script), true);
    const auto check = next_load(loads);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->page, "/qv-test/page?script=" + c.tag);
    const auto next = next_load(loads + 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->page, c.page);
  }
  // The right page having loaded does not rule out a second window, so the windows are counted as
  // well.
  EXPECT_EQ(visible_windows_named(display_name).size(), 1u);
}

TEST_F(Bridge, PagesWithoutTheCabinetMenuGetTheFloatingBackBar) {
  struct Case {
    std::string path;
    bool bar;
  };
  // The paths probe where each exception ends. `/password/new` has no bar but `/passwordx` has
  // one, so that rule stops at a path boundary, while `/login` covers `/loginx` too. The two check
  // pages differ only in the requested menu bar, which shows that the menu itself decides for
  // them.
  const Case cases[] = {
      {"/tenders", false},  // the cabinet's menu bar
      {check_page("menu", "", false, true), false},
      {check_page("no-menu", ""), true},
      {"/settingsx", true},
      {"/login", false},
      {"/loginx", false},
      {"/register", false},
      {"/password/new", false},
      {"/passwordx", true},
      {"/account/set-password", false},
      {"/account/settings", true},
      {"/offline", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const size_t loads = page_loads(service).size();
    open(c.path);
    const auto load = next_load(loads);
    ASSERT_TRUE(load);
    // Confirms that the load being judged belongs to this case before its bar is looked at.
    EXPECT_EQ(load->page, c.path);
    EXPECT_TRUE(load->bridge);
    EXPECT_EQ(load->back_bar, c.bar);
  }
}

TEST_F(Bridge, TheFloatingBackBarGoesOneStepBack) {
  // Reported on every showing, also when the page comes back from the engine's page cache.
  open(check_page("bar-start", R"js(
window.addEventListener("pageshow", function () { qvTest.report("bar-start", true); });
)js"));
  // The first page must have been shown before the next one is opened, or there would be no known
  // entry to go back to.
  ASSERT_TRUE(wait_for_check(service, "bar-start"));
  // The script describes the bar first and presses its back button afterwards, because that press
  // leaves the page.
  const json bar = run_check("bar", R"js(
window.addEventListener("load", function () {
  function icon(control) {
    var svg = control.querySelector("svg");
    return ["width", "height", "viewBox", "fill", "stroke", "stroke-width", "stroke-linecap",
            "stroke-linejoin", "aria-hidden", "style"].map(function (name) {
      return svg.getAttribute(name);
    }).join(" ");
  }
  var bar = document.getElementById("qv-back");
  var back = bar.children[0], home = bar.children[1];
  qvTest.report("bar", {
    inBody: bar.parentNode === document.body,
    style: bar.getAttribute("style"),
    count: bar.children.length,
    back: [back.tagName, back.getAttribute("type"), back.className, back.hasAttribute("data-back"),
           back.title, back.textContent, icon(back)],
    home: [home.tagName, home.getAttribute("href"), home.className, home.hasAttribute("data-home"),
           home.title, home.textContent, icon(home)]
  });
  back.click();
});
)js");
  // The ten attributes joined with spaces, in the order in which the script lists them. Both
  // controls are expected to carry the same values.
  const std::string icon =
      "16 16 0 0 24 24 none currentColor 2 round round true vertical-align:-3px";
  EXPECT_EQ(bar["inBody"], true);
  EXPECT_EQ(bar["style"],
            "position:fixed;left:12px;bottom:12px;z-index:99998;display:flex;gap:6px");
  EXPECT_EQ(bar["count"], 2);
  // The text begins with a space, which separates it from the icon in front.
  EXPECT_EQ(bar["back"],
            json({"BUTTON", "button", "btn sm sec", true, "Назад (Alt+←)", " Назад", icon}));
  EXPECT_EQ(bar["home"],
            json({"A", "/tenders", "btn sm sec", true, "До кабінету", " Кабінет", icon}));
  // One report comes from the first showing and the second from the return to it.
  EXPECT_TRUE(eventually([&] { return check_reports(service, "bar-start").size() == 2; }));
}

// This test does without the fixture, whose program has already moved from the start page to the
// cabinet. Here the program is given the page at launch, so that page is the first entry in its
// history.
TEST(BridgeWithoutHistory, GoingBackLoadsTheTenderList) {
  TempHome home;
  DemoService service{home.path() / "service.log"};
  const std::string page = check_page("first", R"js(
window.addEventListener("load", function () {
  qvTest.report("first", history.length);
  __qvBack();
});
)js");
  Program program(home, {link_to(page)});
  const auto length = wait_for_check(service, "first");
  ASSERT_TRUE(length);
  // A length of 1 confirms that there is nothing to go back to, which is the condition this test
  // depends on.
  EXPECT_EQ(*length, 1);
  // The two loads are counted from the end, so anything loaded earlier does not matter. The size
  // is tested first because `loads.size() - 2` would wrap around on a shorter list.
  EXPECT_TRUE(eventually([&] {
    const auto loads = page_loads(service);
    return loads.size() >= 2 && loads[loads.size() - 2].page == page &&
           loads.back().page == "/tenders";
  }));
}

// Dispatching a synthetic event runs its handlers at once, so `defaultPrevented` tells right away
// whether the bridge took it. The cases cover text fields, a list, editable content, extra
// modifiers, other keys and the three ordinary mouse buttons.
TEST_F(Bridge, KeyAndMouseRulesLeaveOtherInputAlone) {
  const json outcome = run_check("ignored-input", R"js(
window.addEventListener("load", function () {
  document.body.insertAdjacentHTML("beforeend",
      '<input id="i"><textarea id="t"></textarea><select id="s"><option>1</option></select>' +
      '<div id="e" contenteditable="true">текст</div>');
  function key(target, init) {
    var e = new KeyboardEvent("keydown", Object.assign({ bubbles: true, cancelable: true }, init));
    document.getElementById(target).dispatchEvent(e);
    return e.defaultPrevented;
  }
  function mouse(button) {
    var e = new MouseEvent("mouseup", { bubbles: true, cancelable: true, button: button });
    document.body.dispatchEvent(e);
    return e.defaultPrevented;
  }
  document.body.id = "b";
  qvTest.report("ignored-input", [
    key("i", { key: "ArrowLeft", altKey: true }),
    key("t", { key: "ArrowLeft", altKey: true }),
    key("s", { key: "ArrowRight", altKey: true }),
    key("e", { key: "ArrowLeft", altKey: true }),
    key("b", { key: "ArrowLeft", altKey: true, ctrlKey: true }),
    key("b", { key: "ArrowLeft", altKey: true, metaKey: true }),
    key("b", { key: "ArrowUp", altKey: true }),
    key("b", { key: "ArrowLeft" }),
    key("b", { key: "[", ctrlKey: true }),
    mouse(0), mouse(1), mouse(2),
    key("i", { key: "[", metaKey: true })  // this one is taken even in a text field
  ]);
});
)js");
  // Nine key presses and three mouse buttons are to be left alone. The thirteenth entry, Meta with
  // `[` in a text field, is the one taken.
  std::vector<bool> expected(12, false);
  expected.push_back(true);
  EXPECT_EQ(outcome, json(expected));
}

TEST_F(Bridge, BackAndForwardKeysAndMouseButtonsMoveOneStepEach) {
  // `pageshow` also fires when a page returns from the page cache, where `load` would not, so
  // going back and forward is reported as well.
  const std::string shown = R"js(
window.addEventListener("pageshow", function () { qvTest.report("shown", NAME); });
)js";
  // The number of showings expected so far. Waiting for it after each page fixes the history as a,
  // b, c before any gesture is made.
  size_t count = 0;
  for (const std::string name : {"a", "b", "c"}) {
    open(check_page("gesture-" + name, "var NAME = \"" + name + "\";" + shown));
    ++count;
    ASSERT_TRUE(eventually([&] { return check_reports(service, "shown").size() == count; }));
  }
  const std::string window = visible_windows_named(display_name).front();
  // A click into the page gives the web view the keyboard focus.
  ASSERT_EQ(run_tool({"xdotool", "mousemove", "--window", window, "300", "300", "click", "1"}), 0);
  struct Step {
    std::vector<std::string> input;
    std::string page;
  };
  // Real input this time, sent through the X server. Buttons 8 and 9 are the back and forward
  // buttons of a mouse. From c the steps lead to b, a, b and c again.
  const Step steps[] = {
      {{"xdotool", "key", "alt+Left"}, "b"},
      {{"xdotool", "click", "8"}, "a"},
      {{"xdotool", "key", "alt+Right"}, "b"},
      {{"xdotool", "click", "9"}, "c"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.input.back());
    ASSERT_EQ(run_tool(step.input), 0);
    ++count;
    // With three pages opened, the first step waits for a fourth report and reads index 3,
    // expecting `b`. More reports than expected do not fail here; the full sequence at the end
    // catches them.
    ASSERT_TRUE(eventually([&] { return check_reports(service, "shown").size() >= count; }));
    EXPECT_EQ(check_reports(service, "shown")[count - 1], step.page);
  }
  // A page opened afterwards follows directly: no step was taken twice.
  open(check_page("gesture-d", "var NAME = \"d\";" + shown));
  ASSERT_TRUE(eventually([&] { return check_reports(service, "shown").size() > count; }));
  EXPECT_EQ(check_reports(service, "shown"), json({"a", "b", "c", "b", "a", "b", "c", "d"}));
}

TEST_F(Bridge, TheUpdateBannerShowsOnce) {
  // The first call is made while the page is still loading, the second after the load with another
  // version. The script then dismisses the banner, asks for it again and presses the install
  // button on the new one.
  const json outcome = run_check("update", R"js(
var early = (__qvUpdate("7.1.0 <i>beta</i>"), document.querySelectorAll("#qv-upd").length);
window.addEventListener("load", function () {
  __qvUpdate("7.2.0");
  var banners = document.querySelectorAll("#qv-upd");
  var d = banners[0];
  var out = {
    early: early,
    count: banners.length,
    inBody: d.parentNode === document.body,
    attributes: [d.className, d.getAttribute("role"), d.getAttribute("style")],
    text: d.querySelector("span").textContent,
    italic: d.querySelectorAll("i").length,
    buttons: [].map.call(d.querySelectorAll("button"), function (b) {
      return [b.getAttribute("type"), b.className, b.hasAttribute("data-go"),
              b.hasAttribute("data-later"), b.textContent];
    })
  };
  d.querySelector("[data-later]").click();
  out.afterLater = document.querySelectorAll("#qv-upd").length;
  __qvUpdate("7.2.0");
  var go = document.querySelector("#qv-upd [data-go]");
  go.click();
  out.go = [go.disabled, go.textContent];
  out.calls = qvTest.calls.filter(function (c) { return c.cmd === "check_update"; })
                          .map(function (c) { return c.args; });
  qvTest.report("update", out);
});
)js");
  // The early call shows nothing yet, but it is not lost: the banner later carries its version,
  // 7.1.0. The 7.2.0 call finds that banner in place and adds no second one.
  EXPECT_EQ(outcome["early"], 0);
  EXPECT_EQ(outcome["count"], 1);
  EXPECT_EQ(outcome["inBody"], true);
  EXPECT_EQ(outcome["attributes"],
            json({"alert", "status",
                  "position:fixed;left:50%;transform:translateX(-50%);top:10px;z-index:99998;"
                  "display:flex;gap:10px;align-items:center;background:#fff;border:1px solid "
                  "#cfd6e2;border-radius:10px;padding:8px 12px;box-shadow:0 4px 14px "
                  "rgba(16,24,40,.12);font-size:14px"}));
  // The version is inserted as text, so its tags are readable in the message and no `i` element
  // appears.
  EXPECT_EQ(outcome["text"], "Доступна нова версія Кворвейн 7.1.0 <i>beta</i>");
  EXPECT_EQ(outcome["italic"], 0);
  EXPECT_EQ(outcome["buttons"], json::parse(R"([
      ["button", "sm", true, false, "Оновити й перезапустити"],
      ["button", "sm sec", false, true, "Пізніше"]])"));
  // Dismissing removes the banner without blocking later ones: the next `__qvUpdate` puts up the
  // banner whose install button is pressed.
  EXPECT_EQ(outcome["afterLater"], 0);
  // The pressed button is disabled and changes its label. The whole run leads to a single
  // `check_update` call, with `install` set.
  EXPECT_EQ(outcome["go"], json({true, "Завантаження оновлення…"}));
  EXPECT_EQ(outcome["calls"], json::parse(R"([{"install":true}])"));
}

TEST_F(Bridge, TheMonitorRunReportsEachOutcome) {
  struct Case {
    std::string tag;
    std::optional<json> answer;  // none: the service's own (401 without a session)
    json toast;                  // [message, kind, timeout]
  };
  const json sign_in = {"Увійдіть у кабінет, щоб запустити моніторинг", "err", 4000};
  // Being signed out has three forms: the service's own answer, an explicit 401, and a redirect to
  // the login page, which must not pass for success. Other failures put the status into the
  // message. The 307 keeps the request a POST and leads it to a refused connection, so there is no
  // status to show.
  const Case cases[] = {
      {"run-202",
       json{{"status", 202}},
       {"Моніторинг запущено. Нові тендери з'являться в розділі «Тендери».", "ok", 6000}},
      {"run-204",
       json{{"status", 204}},
       {"Моніторинг запущено. Нові тендери з'являться в розділі «Тендери».", "ok", 6000}},
      {"run-signed-out", std::nullopt, sign_in},
      {"run-401", json{{"status", 401}}, sign_in},
      {"run-to-login", json{{"status", 302}, {"location", "/login?next=%2Fsettings"}}, sign_in},
      {"run-500", json{{"status", 500}}, {"Не вдалося запустити моніторинг (500)", "err", 6000}},
      {"run-404", json{{"status", 404}}, {"Не вдалося запустити моніторинг (404)", "err", 6000}},
      // The answer sends the request on to a port where nothing listens.
      {"run-no-connection",
       json{{"status", 307},
            {"location", "http://127.0.0.1:" + std::to_string(closed_port()) + "/monitor"}},
       {"Немає з'єднання з сервером", "err", 4000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // The answer has to be queued before the page opens, because the script starts the run as soon
    // as the page has loaded.
    if (c.answer) queue_answer("/settings/monitor/run", *c.answer);
    // The page's `uiToast` sends its arguments straight back as the check's outcome, so the toast
    // itself is the signal that the run has finished.
    EXPECT_EQ(run_check(c.tag, with_tag(R"js(
window.uiToast = function (o) { qvTest.report(TAG, [o.msg, o.kind, o.timeout]); };
window.addEventListener("load", function () { __qvRunMonitor(); });
)js",
                                        c.tag)),
              c.toast);
  }
  size_t runs = 0;
  // Counts the requests the service logged for this path. An entry without a path reads as empty
  // and is passed over, and the targets of the redirects have other paths. One POST for each case
  // shows that the bridge neither repeats a failed run nor skips one.
  for (const auto& request : service.requests())
    if (request.value("path", "") == "/settings/monitor/run") {
      EXPECT_EQ(request["method"], "POST");
      ++runs;
    }
  EXPECT_EQ(runs, std::size(cases));
}

}  // namespace
}  // namespace qv::test
