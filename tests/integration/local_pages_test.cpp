// Our own pages hold the host's rights: the program opens them, web pages never do.
#include <gtest/gtest.h>

#include "harness.h"

namespace qv::test {
namespace {

class LocalPages : public ::testing::Test {
 protected:
  // The program's own start: the start page probes the service and hands over to the cabinet.
  void SetUp() override {
    ASSERT_TRUE(service.wait_for("/healthz") && service.wait_for("/tenders"));
  }

  // Opens a cabinet path in the running program, as a second launch with a link does.
  void open(const std::string& cabinet_path) {
    EXPECT_EQ(Program::launch_again(home, {link_to(cabinet_path)}), 0);
  }

  bool page_loaded(const std::string& page) const {
    for (const auto& request : service.requests())
      if (request.value("path", "") == "/__report" &&
          query_value(request.value("query", ""), "page") == page)
        return true;
    return false;
  }

  TempHome home;
  DemoService service{home.path() / "service.log"};
  Program program{home};
};

// The start page with a target on the foreign origin: had it run, it would probe that origin
// and then go there.
std::string start_page_to(const std::string& landing) {
  return "qvshell://localhost/index.html?to=" + encode_component(foreign_origin + landing);
}

std::string goto_page(const std::string& target) {
  return "/qv-test/goto?url=" + encode_component(target);
}

std::string frame_page(const std::string& source) {
  return "/qv-test/frame?src=" + encode_component(source);
}

// Web pages reach the window as the cabinet's pages, and foreign ones only inside them as frames
// (foreign top-level pages go to the desktop), so those are the pages that reach for ours here.
TEST_F(LocalPages, NoWebPageCanFrameOrOpenTheStartPage) {
  struct Case {
    std::string tag;
    std::string opened;    // the cabinet path the window is sent to
    std::string reaching;  // the path of the page that reaches for the start page
    int reaching_port;
  };
  const Case cases[] = {
      {"top-level", goto_page(start_page_to("/landed-top-level")), "/qv-test/goto", service_port},
      {"frame", frame_page(start_page_to("/landed-frame")), "/qv-test/frame", service_port},
      {"foreign-frame-goes",
       frame_page(foreign_origin + goto_page(start_page_to("/landed-foreign-frame-goes"))),
       "/qv-test/goto", foreign_port},
      {"foreign-frame-frames",
       frame_page(foreign_origin + frame_page(start_page_to("/landed-foreign-frame-frames"))),
       "/qv-test/frame", foreign_port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const auto reached_before = service.count(c.reaching, c.reaching_port);
    open(c.opened);
    ASSERT_TRUE(eventually(
        [&] { return service.count(c.reaching, c.reaching_port) > reached_before; }, 20s));
    // A cabinet page opened afterwards marks the end of what the reaching page set off.
    const std::string marker = "/tenders?after=" + c.tag;
    open(marker);
    ASSERT_TRUE(eventually([&] { return page_loaded(marker); }));
    EXPECT_EQ(service.count("/healthz", foreign_port), 0u);
    EXPECT_EQ(service.count("/landed-" + c.tag, foreign_port), 0u);
  }
}

}  // namespace
}  // namespace qv::test
