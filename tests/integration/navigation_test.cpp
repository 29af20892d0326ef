// The main window's navigation rules in the real program: what leaves for the desktop's own
// handlers, what stays, and that pages never get a second window.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "harness.h"
#include "service_controls.h"

namespace qv::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class Navigation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(eventually([&] { return !page_loads(service).empty(); }));
  }

  // Opens a cabinet path in the running program, as a second launch with a link does.
  void open(const std::string& cabinet_path) {
    EXPECT_EQ(Program::launch_again(home, {link_to(cabinet_path)}), 0);
  }

  bool handed(const std::string& uri) const { return home.was_handed(uri); }

  TempHome home;
  DemoService service{home.path() / "service.log"};
  Program program{home};
};

// Sends the page somewhere once it has loaded (by a link, or by a form sent with POST), then
// keeps reporting where it is, so the test sees whether it is still the window's page after
// the navigation was decided.
const std::string navigate_and_beat = R"js(
window.addEventListener("load", function () {
  if (POST) {
    var form = document.createElement("form");
    form.method = "POST";
    form.action = TARGET;
    var field = document.createElement("input");
    field.name = "card";
    field.value = "4111";
    form.appendChild(field);
    document.body.appendChild(form);
    form.submit();
  } else {
    location.assign(TARGET);
  }
  var beats = 0;
  setInterval(function () { qvTest.report(TAG, { beat: ++beats, href: location.href }); }, 100);
});
)js";

TEST_F(Navigation, OutsideAddressesGoToTheDesktopAndTheWindowStays) {
  struct Case {
    std::string tag;
    std::string target;
    std::string handed;  // what the desktop's handler gets
    bool post = false;
  };
  const std::string foreign_page = foreign_origin + "/outside";
  const Case cases[] = {
      {"web-only", service_origin + "/docs", service_origin + "/docs"},
      {"foreign", foreign_page, foreign_page},
      {"redirect",
       service_origin + "/qv-test/redirect?to=" + encode_component(foreign_page + "?r=1"),
       foreign_page + "?r=1"},
      {"mail", "mailto:office@example.com", "mailto:office@example.com"},
      {"post", foreign_page + "?form=1", foreign_page + "?form=1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string page = check_page(
        c.tag, "var TAG = " + json(c.tag).dump() + ", TARGET = " + json(c.target).dump() +
                   ", POST = " + json(c.post).dump() + ";\n" + navigate_and_beat);
    open(page);
    ASSERT_TRUE(eventually([&] { return handed(c.handed); }));
    const size_t beats_when_handed = check_reports(service, c.tag).size();
    ASSERT_TRUE(
        eventually([&] { return check_reports(service, c.tag).size() > beats_when_handed + 1; }));
    EXPECT_EQ(check_reports(service, c.tag).back()["href"], service_origin + page);
    std::this_thread::sleep_for(hand_over_interval);
  }
  // Decided before the request: the window never asked the refused addresses, with its cookies
  // or a form's fields.
  EXPECT_EQ(service.count("/outside", foreign_port), 0u);
  EXPECT_EQ(service.count("/docs"), 0u);
}

// A frame of the cabinet sends itself to a mail address without the user's click, then the
// page itself does: only the page's own is handed over. The frame still shows a foreign page.
TEST_F(Navigation, OnlyThePageItselfHandsOverMailWithoutAClick) {
  const std::string frame_script = R"js(
window.addEventListener("load", function () {
  qvTest.report("frame-mail-ready", true);
  location.href = "mailto:frame@example.com";
});
)js";
  const std::string frame = foreign_origin + check_page("frame-mail", frame_script);
  const std::string page_script = R"js(
window.addEventListener("load", function () {
  var frame = document.createElement("iframe");
  frame.onload = function () {
    setTimeout(function () { location.href = "mailto:page@example.com"; }, 500);
  };
  frame.src = FRAME;
  document.body.appendChild(frame);
});
)js";
  open(check_page("page-mail", "var FRAME = " + json(frame).dump() + ";\n" + page_script));
  ASSERT_TRUE(wait_for_check(service, "frame-mail-ready", foreign_port));
  ASSERT_TRUE(eventually([&] { return handed("mailto:page@example.com"); }));
  EXPECT_FALSE(handed("mailto:frame@example.com"));
}

// A foreign page in a frame of the cabinet whose whole area is one link; the click is a real
// one, since the engine only opens windows for the user's own gestures.
const std::string full_frame_link = R"js(
window.addEventListener("load", function () {
  var a = document.createElement("a");
  a.style.cssText = "position:fixed;left:0;top:0;right:0;bottom:0;display:block";
  a.textContent = "посилання";
  if (OPEN) {
    a.href = "#";
    a.addEventListener("click", function (e) { e.preventDefault(); window.open(OPEN); });
  } else {
    a.href = HREF;
    a.target = "_blank";
  }
  document.body.appendChild(a);
  qvTest.report(TAG, "ready");
});
)js";

TEST_F(Navigation, NewWindowRequestsNeverOpenASecondWindow) {
  struct Case {
    std::string tag;
    std::string href;  // a target="_blank" link
    std::string open;  // or a window.open call
    std::string handed;
    std::string loaded;  // the cabinet page that loads in the window instead
  };
  const std::string foreign_page = foreign_origin + "/outside?blank=1";
  const Case cases[] = {
      {"blank-foreign", foreign_page, "", foreign_page, ""},
      {"open-foreign", "", foreign_page + "&open=1", foreign_page + "&open=1", ""},
      {"open-cabinet", "", service_origin + "/tenders?opened=1", "", "/tenders?opened=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string script = "var TAG = " + json(c.tag).dump() +
                               ", HREF = " + json(c.href).dump() +
                               ", OPEN = " + json(c.open).dump() + ";\n" + full_frame_link;
    open("/qv-test/frame?src=" + encode_component(foreign_origin + check_page(c.tag, script)));
    ASSERT_TRUE(wait_for_check(service, c.tag, foreign_port));
    const auto windows = visible_windows_named(display_name);
    ASSERT_EQ(windows.size(), 1u);
    run_tool({"xdotool", "mousemove", "--window", windows[0], "60", "60", "click", "1"});
    if (!c.handed.empty()) {
      EXPECT_TRUE(eventually([&] { return handed(c.handed); }));
    } else {
      EXPECT_TRUE(eventually([&] {
        const auto loads = page_loads(service);
        return std::ranges::any_of(loads, [&](const PageLoad& l) { return l.page == c.loaded; });
      }));
    }
    EXPECT_EQ(visible_windows_named(display_name).size(), 1u);
  }
  EXPECT_EQ(service.count("/outside", foreign_port), 0u) << "a refused page was shown";
}

// The program started in a session with the given file mask, its standard error kept.
class HandOvers : public ::testing::Test {
 protected:
  explicit HandOvers(mode_t mask = 022) : session_mask(mask) {}

  void SetUp() override {
    ASSERT_TRUE(eventually([&] { return !page_loads(service).empty(); }));
  }

  void open(const std::string& cabinet_path) {
    EXPECT_EQ(Program::launch_again(home, {link_to(cabinet_path)}), 0);
  }

  std::vector<std::string> handed_starting_with(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& uri : home.handed_to_system())
      if (uri.starts_with(prefix)) found.push_back(uri);
    return found;
  }

  std::vector<std::string> logged_lines_with(const std::string& text) const {
    std::vector<std::string> found;
    std::istringstream lines(read_file(errors));
    for (std::string line; std::getline(lines, line);)
      if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
  }

  SessionMask session_mask;
  TempHome home;
  DemoService service{home.path() / "service.log"};
  fs::path errors = home.path() / "stderr.txt";
  Process program{{program_path().string()}, home.environment(), std::nullopt, errors};
};

// A foreign page over the whole window of a cabinet page, with a mail link in all of it.
const std::string mail_link_frame = R"js(
window.addEventListener("load", function () {
  var a = document.createElement("a");
  a.href = "mailto:click@example.com";
  a.textContent = "написати";
  qvTest.coverWindow(a);
  qvTest.report("link-ready", true);
  parent.postMessage("ready", "*");
});
)js";

// Once the frame is there, the cabinet page sends itself to a new mail address every 50 ms for
// a few seconds, then, after more than a second of quiet, to one last address.
const std::string mail_loop_page = R"js(
window.addEventListener("load", function () {
  var frame = document.createElement("iframe");
  frame.src = FRAME;
  frame.style.cssText =
      "position:fixed;left:0;top:0;width:100%;height:100%;border:0;z-index:2147483647";
  document.body.appendChild(frame);
  window.addEventListener("message", function (e) {
    if (e.data !== "ready") return;
    var sent = 0, started = performance.now();
    var loop = setInterval(function () {
      location.href = "mailto:loop-" + (++sent) + "@example.com";
      if (performance.now() - started < LOOP_MS) return;
      clearInterval(loop);
      qvTest.report("loop", { sent: sent, ms: performance.now() - started });
      setTimeout(function () { location.href = "mailto:last@example.com"; }, 1500);
    }, 50);
  });
});
)js";

TEST_F(HandOvers, APageHandsOverAboutOneAddressASecondAndTheUsersClickGoesAtOnce) {
  const std::string frame = foreign_origin + check_page("mail-link", mail_link_frame);
  open(check_page("mail-loop",
                  "var FRAME = " + json(frame).dump() + ", LOOP_MS = 4000;\n" + mail_loop_page));
  ASSERT_TRUE(wait_for_check(service, "link-ready", foreign_port));
  // The loop has just had its hand-over of this second when the user clicks.
  ASSERT_TRUE(eventually([&] { return !handed_starting_with("mailto:loop-").empty(); }));
  const auto windows = visible_windows_named(display_name);
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_EQ(run_tool({"xdotool", "mousemove", "--window", windows[0], "300", "300", "click", "1"}),
            0);
  EXPECT_TRUE(eventually([&] { return !handed_starting_with("mailto:click@").empty(); }));

  const auto loop = wait_for_check(service, "loop", service_port, 30s);
  ASSERT_TRUE(loop);
  ASSERT_TRUE(eventually([&] { return !handed_starting_with("mailto:last@").empty(); }, 30s));
  // The program sees the loop's addresses a little later than the page sent them, and not
  // always evenly: a second of slack on top of the loop's own seconds.
  const int sent = loop->value("sent", 0);
  const size_t at_most = static_cast<size_t>(loop->value("ms", 0.0) / 1000) + 2;
  const size_t handed = handed_starting_with("mailto:loop-").size();
  EXPECT_GE(handed, 2u) << "sent " << sent;
  EXPECT_LE(handed, at_most) << "sent " << sent;
  EXPECT_EQ(handed_starting_with("mailto:click@").size(), 1u);

  // The dropped ones are logged without a line each.
  const auto lines = logged_lines_with("dropped a mailto: address");
  EXPECT_GE(lines.size(), 1u) << read_file(errors);
  EXPECT_LE(lines.size(), at_most) << read_file(errors);

  for (const std::string& mask : home.handler_masks()) EXPECT_EQ(mask, "0022");
}

class HandOversInAPrivateSession : public HandOvers {
 protected:
  HandOversInAPrivateSession() : HandOvers(027) {}
};

// The handler started for a refused web page has the session's file mask and environment, not
// the program's own.
TEST_F(HandOversInAPrivateSession, ProgramsTheWindowStartsHaveTheSessionsFileMaskAndVariables) {
  const std::string outside = foreign_origin + "/outside?mask=1";
  open(check_page("mask", "var TAG = 'mask', TARGET = " + json(outside).dump() +
                              ", POST = false;\n" + navigate_and_beat));
  ASSERT_TRUE(eventually([&] { return !handed_starting_with(outside).empty(); }));
  EXPECT_EQ(home.handler_masks(), std::vector<std::string>{"0027"});
  EXPECT_EQ(home.handler_own_variables(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qv::test
