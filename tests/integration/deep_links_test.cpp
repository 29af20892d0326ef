// Links of our scheme: at the first start, from a second launch, and the desktop's handler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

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

// The per-user entry of our name: ours, which the program writes and removes, or the user's own,
// which it leaves as it is.
class UserEntry : public DeepLinks {
 protected:
  // Starts the program hidden and waits until its setup, entries included, is done.
  void start() {
    const size_t loads = service.count("/tenders");
    program.emplace(home, std::vector<std::string>{"--hidden"});
    ASSERT_TRUE(eventually([&] { return service.count("/tenders") > loads; }, 20s));
  }
  // As a package installs it in the system's data folders, which the program then searches first.
  void install_entry() {
    write_file(installed,
               "[Desktop Entry]\nType=Application\nName=Installed\nExec=quorvane "
               "%u\nMimeType=x-scheme-handler/quorvane;\n");
    setenv("XDG_DATA_DIRS", (system.string() + ":/usr/local/share:/usr/share").c_str(), 1);
  }
  void TearDown() override {
    if (saved_data_dirs)
      setenv("XDG_DATA_DIRS", saved_data_dirs->c_str(), 1);
    else
      unsetenv("XDG_DATA_DIRS");
  }

  const std::string name = "ua.quorvane.demo.desktop.desktop";
  const std::filesystem::path system = home.path() / "system-data";
  const std::filesystem::path installed = system / "applications" / name;
  const std::filesystem::path user_entry = home.path() / ".local/share/applications" / name;
  const std::optional<std::string> saved_data_dirs = [] {
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    return dirs ? std::optional<std::string>(dirs) : std::nullopt;
  }();
  std::optional<Program> program;
};

// With the package's entry installed the program writes none of its own, and removes the one it
// wrote when it ran from a build: it would hide the package's in menus and outlive it.
TEST_F(UserEntry, AnInstalledEntryIsNotShadowedByOneABuildWrote) {
  start();
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(user_entry); }));
  program.reset();
  install_entry();
  start();
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(user_entry); }, 10s));
  EXPECT_TRUE(std::filesystem::exists(installed));
}

// A user hides the package's entry with a copy of it marked Hidden, as menu editors do.
TEST_F(UserEntry, TheUsersHiddenCopyOfTheInstalledEntryIsKept) {
  install_entry();
  const std::string hidden_copy = read_file(installed) + "Hidden=true\n";
  write_file(user_entry, hidden_copy);
  start();
  EXPECT_EQ(read_file(user_entry), hidden_copy);
}

// Run from a build, the program writes its own entry, but never over one the user made.
TEST_F(UserEntry, TheUsersOwnEntryIsNotOverwritten) {
  const std::string users =
      "[Desktop Entry]\nType=Application\nName=Quorvane, large\nExec=env "
      "GDK_SCALE=2 \"" +
      program_path().string() + "\" %u\nMimeType=x-scheme-handler/quorvane;\n";
  write_file(user_entry, users);
  start();
  EXPECT_EQ(read_file(user_entry), users);
}

}  // namespace
}  // namespace qv::test
