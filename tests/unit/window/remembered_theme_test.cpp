#include "window/remembered_theme.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/config.h"
#include "fake_platform.h"
#include "temp_folder.h"
#include "window/theme.h"

namespace qv {
namespace {

using test::PlatformCall;
using Calls = std::vector<PlatformCall>;

const std::string main_label(main_window_label);

class RememberedTheme : public test::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    fake.app_config_dir = folder.path();
  }
  std::filesystem::path file() const { return folder.path() / theme_file_name; }
  std::string stored() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  test::TempFolder folder;
};

TEST_F(RememberedTheme, TheLastRunsChoiceIsLoaded) {
  std::ofstream(file()) << "dark\n";
  Shell shell;
  load_theme(shell);
  EXPECT_EQ(shell.theme.get(), "dark");
}

TEST_F(RememberedTheme, WithoutAConfigurationFolderTheWindowFollowsTheSystem) {
  fake.app_config_dir = std::nullopt;
  Shell shell;
  shell.theme.set("dark");
  load_theme(shell);
  EXPECT_EQ(shell.theme.get(), "system");

  remember_theme(shell, "light");
  EXPECT_EQ(shell.theme.get(), "light");
  EXPECT_EQ(fake.actions(), (Calls{{"set_window_theme", {main_label, "Light"}}}));
}

TEST_F(RememberedTheme, AChoiceIsAppliedAtOnceAndWrittenWhenItChanges) {
  Shell shell;
  load_theme(shell);
  remember_theme(shell, "dark");
  EXPECT_EQ(stored(), "dark");
  EXPECT_EQ(shell.theme.get(), "dark");

  // The same choice again still reaches the window; the file is not written again.
  std::filesystem::remove(file());
  remember_theme(shell, "dark");
  EXPECT_FALSE(std::filesystem::exists(file()));

  remember_theme(shell, "sepia");
  EXPECT_EQ(stored(), "system");
  EXPECT_EQ(fake.actions(), (Calls{{"set_window_theme", {main_label, "Dark"}},
                                   {"set_window_theme", {main_label, "Dark"}},
                                   {"set_window_theme", {main_label, "FollowSystem"}}}));
}

}  // namespace
}  // namespace qv
