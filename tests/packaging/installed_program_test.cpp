// The program as the package installs it, started the way a desktop starts it: it stays in the
// tray, the per-user entries it writes start the installed program, the installed desktop entry
// claims its window, and it quits from the tray.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness.h"
#include "tray_host.h"
#include "x11_window.h"

namespace qv::test {
namespace {

std::string required_environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

// A desktop entry's value, nullopt when the file or the key is missing.
std::optional<std::string> entry_value(const std::filesystem::path& entry, const char* key) {
  GKeyFile* file = g_key_file_new();
  std::optional<std::string> value;
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* text = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr)) {
      value = text;
      g_free(text);
    }
  }
  g_key_file_unref(file);
  return value;
}

// The command line of an entry's Exec as a launcher splits it.
std::vector<std::string> exec_argv(const std::filesystem::path& entry) {
  const auto exec = entry_value(entry, G_KEY_FILE_DESKTOP_KEY_EXEC);
  gchar** argv = nullptr;
  if (!exec || !g_shell_parse_argv(exec->c_str(), nullptr, &argv, nullptr)) return {};
  std::vector<std::string> words(argv, argv + g_strv_length(argv));
  g_strfreev(argv);
  return words;
}

// The class part of a window's WM_CLASS, which holds the instance name and then the class, each
// ending in a NUL.
std::optional<std::string> window_class(const std::string& window_id) {
  const auto wm_class = window_string_property(window_id, "WM_CLASS");
  if (!wm_class) return std::nullopt;
  const size_t start = wm_class->find('\0');
  if (start == std::string::npos) return std::nullopt;
  const size_t end = wm_class->find('\0', start + 1);
  return wm_class->substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

class InstalledProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    program.emplace(std::vector<std::string>{installed_program, "--hidden"}, home.environment());
    ASSERT_TRUE(tray.wait_for_item(deadline_in(std::chrono::seconds(30))));
  }
  void quit_from_tray() {
    ASSERT_TRUE(tray.click_menu_item("Вийти"));
    EXPECT_EQ(program->wait_exit(), 0);
  }

  const std::filesystem::path installed_entry = required_environment("QV_INSTALLED_ENTRY");
  const std::string installed_program = required_environment("QV_INSTALLED_PROGRAM");
  const std::string app_id = installed_entry.stem().string();
  TrayHost tray;
  TempHome home;
  std::optional<Process> program;
};

TEST_F(InstalledProgram, StartsHiddenAndQuitsFromTheTray) {
  EXPECT_TRUE(visible_windows_named(display_name).empty());
  quit_from_tray();
}

// The package's own entry handles the program's links: no per-user copy shadows it in menus.
std::string default_link_handler(const std::filesystem::path& config_dir) {
  GKeyFile* list = g_key_file_new();
  std::string handler;
  const std::string mimeapps = (config_dir / "mimeapps.list").string();
  if (g_key_file_load_from_file(list, mimeapps.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* value =
        g_key_file_get_string(list, "Default Applications", "x-scheme-handler/quorvane", nullptr);
    handler = value ? value : "";
    g_free(value);
  }
  g_key_file_free(list);
  return handler;
}

TEST_F(InstalledProgram, TheInstalledEntryHandlesLinksAndAutostartStartsTheInstalledProgram) {
  EXPECT_TRUE(eventually([&] { return !default_link_handler(home.config_dir()).empty(); }));
  EXPECT_EQ(default_link_handler(home.config_dir()), app_id + ".desktop");
  EXPECT_FALSE(
      std::filesystem::exists(home.path() / ".local/share/applications" / (app_id + ".desktop")));

  const auto autostart = home.config_dir() / "autostart" / (app_id + ".desktop");
  ASSERT_TRUE(tray.click_menu_item("Запускати разом із системою"));
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(autostart); }));
  EXPECT_EQ(exec_argv(autostart), (std::vector<std::string>{installed_program, "--hidden"}));
  quit_from_tray();
}

TEST_F(InstalledProgram, TheInstalledEntryClaimsItsWindow) {
  ASSERT_TRUE(tray.activate());
  ASSERT_TRUE(eventually([&] { return visible_windows_named(display_name).size() == 1; }));
  const auto window = visible_windows_named(display_name).front();
  EXPECT_EQ(entry_value(installed_entry, G_KEY_FILE_DESKTOP_KEY_STARTUP_WM_CLASS),
            window_class(window));
  quit_from_tray();
}

}  // namespace
}  // namespace qv::test
