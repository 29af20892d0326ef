/*
 * Tests for the rules that turn arbitrary text into one of the theme words, and for keeping that
 * word in a file. The table tests run inputs through the normaliser or the reader and expect
 * "system" for whatever is not an accepted word. The file tests share a fixture that gives each
 * test its own folder.
 */
#include "window/theme.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qv {
namespace {

namespace fs = std::filesystem;

class ThemeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("qv-theme-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier process with the same id would otherwise supply a stale file.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Neither "cfg" nor its parent exists after SetUp, so a test starts without the file and without
  // its folder.
  fs::path file() const { return dir_ / "cfg" / "theme.txt"; }
  void put(std::string_view content) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << content;
  }
  fs::path dir_;
};

TEST(NormalizeTheme, OnlyExactWordsSurvive) {
  struct Case {
    const char* in;
    const char* out;
    WindowTheme window;
  };
  const Case cases[] = {
      {"dark", "dark", WindowTheme::Dark},
      {"light", "light", WindowTheme::Light},
      {"system", "system", WindowTheme::FollowSystem},
      {"Dark", "system", WindowTheme::FollowSystem},
      {"", "system", WindowTheme::FollowSystem},
      {" dark", "system", WindowTheme::FollowSystem},
      {"auto", "system", WindowTheme::FollowSystem},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_theme(c.in), c.out) << c.in;
    EXPECT_EQ(window_theme(normalize_theme(c.in)), c.window) << c.in;
  }
}

TEST_F(ThemeFile, ReadTrimsWhiteSpaceAndFallsBackToSystem) {
  struct Case {
    std::string content;
    const char* theme;
  };
  const Case cases[] = {
      {" dark\n", "dark"},
      {"light", "light"},
      {"\tlight\r\n", "light"},
      {"\u3000dark\u00a0", "dark"},
      {"DARK", "system"},
      {"blue", "system"},
      {"", "system"},
      {"dark\xff", "system"},
      {"da rk", "system"},
      // Invalid UTF-8 around the word: overlong spaces, a cut-off U+3000, a surrogate.
      {"\xC0\xA0light", "system"},
      {"light\xE0\x80\xA0", "system"},
      {"\xE3\x80light", "system"},
      {"light\xE3\x80", "system"},
      {"\xED\xA0\x80light", "system"},
  };
  for (const Case& c : cases) {
    put(c.content);
    EXPECT_EQ(read_theme_file(file()), c.theme) << c.content;
  }
}

TEST_F(ThemeFile, MissingOrUnreadableFileIsSystem) {
  EXPECT_EQ(read_theme_file(std::nullopt), "system");
  EXPECT_EQ(read_theme_file(file()), "system");
  // The path exists here but cannot be read as a file.
  fs::create_directories(file());  // a folder where the file should be
  EXPECT_EQ(read_theme_file(file()), "system");
}

TEST_F(ThemeFile, WriteCreatesFoldersAndReplacesContent) {
  ASSERT_TRUE(write_theme_file(file(), "dark"));
  EXPECT_EQ(read_theme_file(file()), "dark");
  ASSERT_TRUE(write_theme_file(file(), "light"));
  // Read raw, because read_theme_file trims and would hide an added line break.
  std::ifstream in(file(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "light");
  // No temporary files are left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()),
            1);
}

TEST_F(ThemeFile, WriteFailsCleanlyWhenTheFolderCannotExist) {
  // This makes file() a regular file, so it cannot serve as the parent folder of the path below.
  put("x");
  EXPECT_FALSE(write_theme_file(file() / "theme.txt", "dark"));
}

}  // namespace
}  // namespace qv
