// Links of our scheme: at the first start, from a second launch, and the desktop's handler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "harness.h"

namespace qv::test {
namespace {

class DeepLinks : public ::testing::Test {
 protected:
  // Page loads the service saw, in order, from the given position of its log on.
  std::vector<std::string> pages_after(size_t from) const {
    std::vector<std::string> pages;
    const auto requests = service.requests();
    for (size_t i = from; i < requests.size(); ++i) {
      const std::string path = requests[i].value("path", "");
      if (requests[i].value("port", 0) == service_port && path != "/__report" &&
          path != "/qv-test/probe.js" && path != "/healthz")
        pages.push_back(path);
    }
    return pages;
  }

  TempHome home;
  DemoService service{home.path() / "service.log"};
};

TEST_F(DeepLinks, TheFirstStartsLinkOpensItsPage) {
  Program program(home, {"quorvane://tender/517"});
  EXPECT_TRUE(service.wait_for("/tenders/517"));
  EXPECT_TRUE(eventually([] { return visible_windows_named(display_name).size() == 1; }));
}

TEST_F(DeepLinks, SecondLaunchesNavigateTheRunningInstance) {
  Program program(home, {"--hidden"});
  ASSERT_TRUE(service.wait_for("/tenders"));
  struct Case {
    std::vector<std::string> args;
    std::string page;  // empty: nothing opens
  };
  const Case cases[] = {
      {{"quorvane://funnel"}, "/funnel"},
      {{"quorvane://somewhere", "QUORVANE://settings/x", "quorvane://funnel"}, "/settings"},
      {{"--hidden"}, ""},
      {{"https://quorvane.ua/funnel", "quorvane:tender/1", "quorvane://Tender/1"}, ""},
      {{link_to("/billing?tab=2")}, "/billing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const size_t before = service.requests().size();
    EXPECT_EQ(Program::launch_again(home, c.args), 0);
    if (!c.page.empty()) {
      EXPECT_TRUE(eventually([&] { return !pages_after(before).empty(); }));
    }
    // A link to a known page afterwards marks the end of this case's effects.
    EXPECT_EQ(Program::launch_again(home, {"quorvane://tender/9"}), 0);
    ASSERT_TRUE(eventually([&] {
      const auto pages = pages_after(before);
      return !pages.empty() && pages.back() == "/tenders/9";
    }));
    for (const auto& page : pages_after(before)) {
      EXPECT_TRUE(page == "/tenders/9" || page == c.page) << page;
    }
  }
  EXPECT_EQ(visible_windows_named(display_name).size(), 1u);
}

TEST_F(DeepLinks, TheProgramBecomesTheSchemesHandler) {
  Program program(home, {"--hidden"});
  ASSERT_TRUE(service.wait_for("/tenders"));
  const auto env = home.environment();
  std::string output;
  EXPECT_TRUE(eventually(
      [&] {
        run_tool({"env", "XDG_DATA_HOME=" + env.at("XDG_DATA_HOME"),
                  "XDG_CONFIG_HOME=" + env.at("XDG_CONFIG_HOME"), "gio", "mime",
                  "x-scheme-handler/quorvane"},
                 &output);
        const std::string first_line = output.substr(0, output.find('\n'));
        return first_line.starts_with("Default application") &&
               first_line.ends_with(": ua.quorvane.demo.desktop.desktop");
      },
      10s))
      << output;
}

// A package installed our entry in the system's data folders: the program then writes none of
// its own, and removes the one it wrote when it ran from a build.
TEST_F(DeepLinks, AnInstalledEntryIsNotShadowedByAPerUserOne) {
  const auto system = home.path() / "system-data";
  const std::string name = "ua.quorvane.demo.desktop.desktop";
  const auto installed = system / "applications" / name;
  std::filesystem::create_directories(installed.parent_path());
  std::ofstream(installed) << "[Desktop Entry]\nType=Application\nName=Installed\nExec=quorvane "
                              "%u\nMimeType=x-scheme-handler/quorvane;\n";
  const auto user_entry = home.path() / ".local/share/applications" / name;
  std::ofstream(user_entry) << "[Desktop Entry]\nType=Application\nName=Build\nExec=\""
                            << program_path().string()
                            << "\" %u\nMimeType=x-scheme-handler/quorvane;\n";
  const char* before = std::getenv("XDG_DATA_DIRS");
  const std::string saved = before ? before : "";
  setenv("XDG_DATA_DIRS", (system.string() + ":/usr/local/share:/usr/share").c_str(), 1);
  Program program(home, {"--hidden"});
  if (before)
    setenv("XDG_DATA_DIRS", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_DIRS");
  ASSERT_TRUE(service.wait_for("/tenders"));
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(user_entry); }, 10s));
  EXPECT_TRUE(std::filesystem::exists(installed));
}

}  // namespace
}  // namespace qv::test
