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

TEST_F(LocalPages, AForeignPageCanNeitherFrameNorOpenTheStartPage) {
  struct Case {
    std::string tag;
    std::string foreign_path;  // the page on the foreign origin that reaches for the start page
    std::string foreign_page;
  };
  const Case cases[] = {
      {"top-level", "/qv-test/goto",
       "/qv-test/goto?url=" + encode_component(start_page_to("/landed-top"))},
      {"frame", "/qv-test/frame",
       "/qv-test/frame?src=" + encode_component(start_page_to("/landed-frame"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    open("/qv-test/goto?url=" + encode_component(foreign_origin + c.foreign_page));
    ASSERT_TRUE(service.wait_for(c.foreign_path, 20s, foreign_port));
    // A cabinet page opened afterwards marks the end of what the foreign page set off.
    const std::string marker = "/tenders?after=" + c.tag;
    open(marker);
    ASSERT_TRUE(eventually([&] { return page_loaded(marker); }));
    EXPECT_EQ(service.count("/healthz", foreign_port), 0u);
    EXPECT_EQ(service.count("/landed-top", foreign_port), 0u);
    EXPECT_EQ(service.count("/landed-frame", foreign_port), 0u);
  }
}

}  // namespace
}  // namespace qv::test
