// The main window's navigation rules in the real program: what leaves for the desktop's own
// handlers, what stays, and that pages never get a second window.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"
#include "service_controls.h"

namespace qv::test {
namespace {

using nlohmann::json;

class Navigation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(eventually([&] { return !page_loads(service).empty(); }));
  }

  // Opens a cabinet path in the running program, as a second launch with a link does.
  void open(const std::string& cabinet_path) {
    EXPECT_EQ(Program::launch_again(home, {link_to(cabinet_path)}), 0);
  }

  bool handed(const std::string& uri) const {
    const auto uris = home.handed_to_system();
    return std::ranges::find(uris, uri) != uris.end();
  }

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

}  // namespace
}  // namespace qv::test
