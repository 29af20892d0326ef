// Spell checking of the page's fields as the user meets it: misspellings of both languages with
// the words meant in the menu, the dictionaries loaded only once the user turns to a field, and
// let go while the window stays hidden in the tray. The menus are read from the accessibility
// bus, the program's memory from /proc.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "accessible_ui.h"
#include "harness.h"
#include "service_controls.h"
#include "tray_host.h"
#include "x11_window.h"

// Last: Xlib's macros (None, Bool) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qv::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// What a process has written of its memory, in MiB.
double written_mib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (line.starts_with("Private_Dirty:")) return std::stod(line.substr(14)) / 1024;
  return 0;
}

// The same of the program's own processes below and with `program` (a supervisor may run the
// program in a child), leaving out the engine's processes.
double program_written_mib(pid_t program) {
  std::vector<pid_t> tree = descendants(program);
  tree.push_back(program);
  const fs::path own = fs::canonical(program_path());
  double total = 0;
  for (const pid_t pid : tree) {
    std::error_code error;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == own)
      total += written_mib(pid);
  }
  return total;
}

// The two dictionaries take about 45 MiB of the program's written memory, the Ukrainian one most.
constexpr double dictionaries_mib = 20;

// One field a word, the fields one above the other, 60 pixels apart; `focused` the one the page
// focuses on its own.
std::string spelling_page(const std::vector<std::string>& words, int focused = -1) {
  return "var WORDS = " + json(words).dump() + ", FOCUSED = " + std::to_string(focused) + ";\n" +
         R"js(
WORDS.forEach(function (word, i) {
  document.body.insertAdjacentHTML("beforeend", "<input value='" + word + "' " +
    (i === FOCUSED ? "autofocus " : "") +
    "style='position:fixed;left:0;top:" + (i * 60) + "px;width:300px;font-size:20px'>");
});
)js";
}

// Whether a row band of the window holds the engine's red mark under a misspelt word.
bool red_mark_between(const std::string& window_id, int x, int y, int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Window window = std::stoul(window_id);
  XImage* image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
  bool red = false;
  for (int row = 0; image && row < height && !red; ++row)
    for (int column = 0; column < width && !red; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
      red = r > 160 && g < 110 && b < 110;
    }
  if (image) XDestroyImage(image);
  XCloseDisplay(display);
  return red;
}

class Spelling : public ::testing::Test {
 protected:
  void SetUp() override {
    const size_t loads = page_loads(service).size();
    auto environment = home.environment();
    for (const auto& [key, value] : accessible_environment()) environment[key] = value;
    program =
        std::make_unique<Process>(std::vector<std::string>{program_path().string()}, environment);
    ASSERT_TRUE(eventually([&] { return page_loads(service).size() > loads; }, 30s));
    ASSERT_TRUE(eventually([&] {
      const auto shown = visible_windows_named(display_name);
      if (!shown.empty()) window = shown.front();
      return !shown.empty();
    }));
    focus();
  }

  // Opens a check page running `script` in the window, as a link to it does, once it has loaded.
  void open(const std::string& name, const std::string& script) {
    const size_t loads = page_loads(service).size();
    ASSERT_EQ(Program::launch_again(home, {link_to(check_page(name, script))}), 0);
    ASSERT_TRUE(eventually([&] {
      const auto all = page_loads(service);
      return all.size() > loads && all.back().page.find("script=" + name) != std::string::npos;
    }));
    focus();
  }

  void focus() { run_tool({"xdotool", "windowfocus", "--sync", window}); }

 public:
  void press(const std::string& key) { run_tool({"xdotool", "key", key}); }
  void type(const std::string& text) { run_tool({"xdotool", "type", "--delay", "40", text}); }
  void click(int x, int y, int button = 1) {
    run_tool({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y),
              "click", std::to_string(button)});
  }

 protected:
  // The items of the menu a right click at a point opens, none if it opens none.
  std::vector<std::string> menu_at(int x, int y) {
    click(x, y, 3);
    std::vector<std::string> items;
    eventually([&] { return !(items = ui.menu_items()).empty(); });
    return items;
  }
  void close_menu() {
    press("Escape");
    eventually([&] { return ui.menu_items().empty(); });
  }
  // The menu of a field at a point holding a misspelt word once it proposes `guess`, none if it
  // never does: the right click that opens the first menu is also what loads the dictionaries.
  std::vector<std::string> menu_proposing(const std::string& guess, int x, int y) {
    std::vector<std::string> items;
    const bool proposed = eventually([&] {
      items = menu_at(x, y);
      if (std::find(items.begin(), items.end(), guess) != items.end()) return true;
      close_menu();
      return false;
    });
    return proposed ? items : std::vector<std::string>{};
  }

  double written() { return program_written_mib(program->pid()); }

  TempHome home;
  DemoService service{home.path() / "service.log"};
  std::unique_ptr<Process> program;
  std::string window;
  AccessibleUi ui{"quorvane"};
};

bool offers(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// Misspellings of both languages are flagged, with guesses in the menu, and correct words of
// both are not; the user's shared spelling folder is left alone.
TEST_F(Spelling, FlagsUkrainianAndEnglishMisspellingsAlike) {
  struct Word {
    std::string text;
    const char* guess;  // nullptr: a correct word
  };
  const std::vector<Word> words = {{"тендерр", "тендер"},
                                   {"proposl", "proposal"},
                                   {"пропозиція", nullptr},
                                   {"proposal", nullptr}};
  std::vector<std::string> texts;
  for (const Word& word : words) texts.push_back(word.text);
  ASSERT_NO_FATAL_FAILURE(open("spelling", spelling_page(texts)));
  ASSERT_FALSE(menu_proposing(words[0].guess, 30, 15).empty());
  close_menu();
  for (size_t i = 0; i < words.size(); ++i) {
    const std::vector<std::string> items = menu_at(30, static_cast<int>(i) * 60 + 15);
    ASSERT_FALSE(items.empty()) << words[i].text;
    const bool misspelt = words[i].guess != nullptr;
    EXPECT_EQ(offers(items, "Пропустити слово"), misspelt)
        << words[i].text << " " << ::testing::PrintToString(items);
    if (misspelt) {
      EXPECT_TRUE(offers(items, words[i].guess)) << ::testing::PrintToString(items);
    }
    close_menu();
  }
  EXPECT_FALSE(fs::exists(home.config_dir() / "enchant"));
}

// How the user turns to the second of two empty fields, the first of which the page focused.
struct TurnToField {
  const char* name;
  void (*turn)(Spelling&);
  int field;  // the field then typed into
};

class TurningToAField : public Spelling, public ::testing::WithParamInterface<TurnToField> {};

// Reading pages, even one whose field has the focus, leaves the dictionaries out; the user's
// first turn to a field brings them, before the first word typed, which is marked at once.
TEST_P(TurningToAField, LoadsTheDictionariesForTheFirstWordTyped) {
  ASSERT_NO_FATAL_FAILURE(open("fields", spelling_page({"", ""}, 0)));
  const double reading = written();
  EXPECT_FALSE(eventually([&] { return written() > reading + dictionaries_mib; }, 3s))
      << "loaded while the user only reads: " << reading << " MiB, then " << written() << " MiB";

  const int y = GetParam().field * 60 + 15;
  GetParam().turn(*this);
  type("proposl ");
  EXPECT_TRUE(eventually([&] { return red_mark_between(window, 0, y - 15, 300, 45); }, 5s))
      << "the misspelt word is not marked";
  EXPECT_GT(written(), reading + dictionaries_mib);
  const std::vector<std::string> items = menu_at(30, y);
  EXPECT_TRUE(offers(items, "proposal") && offers(items, "Пропустити слово"))
      << ::testing::PrintToString(items);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TurningToAField,
    ::testing::Values(TurnToField{"TypingIntoTheFieldThePageFocused", [](Spelling&) {}, 0},
                      TurnToField{"ClickingAField", [](Spelling& test) { test.click(30, 75); }, 1},
                      TurnToField{"TabbingIntoAField", [](Spelling& test) { test.press("Tab"); },
                                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// As on most desktops: a tray host shows the icon, so a closed window is hidden, not minimised.
class SpellingWithATray : public Spelling {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Spelling::SetUp());
    ASSERT_TRUE(tray.wait_for_item(deadline_in(20s)));
  }

  // The menu of a field holding the misspelt "тендерр", on a page of its own, once it proposes
  // the word meant.
  std::vector<std::string> menu_of_misspelt_field(const std::string& page) {
    open(page, spelling_page({"тендерр"}));
    const auto items = menu_proposing("тендер", 30, 15);
    close_menu();
    return items;
  }

  TrayHost tray;
};

// The dictionaries are a large part of the program's memory: they go while the window stays
// hidden in the tray, and misspellings are flagged again once the user turns to a field.
TEST_F(SpellingWithATray, HiddenAWhileTheDictionariesGoAndComeBackWhenNeeded) {
  ASSERT_FALSE(menu_of_misspelt_field("shown").empty());
  const double shown = written();
  ASSERT_TRUE(request_window_close(window));
  double hidden = shown;
  EXPECT_TRUE(eventually([&] { return (hidden = written()) < shown - dictionaries_mib; }, 100s))
      << "written memory " << shown << " MiB shown, " << hidden << " MiB hidden";
  EXPECT_FALSE(menu_of_misspelt_field("shown-again").empty());
}

}  // namespace
}  // namespace qv::test
