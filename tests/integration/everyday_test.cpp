// Everyday work in the window, as a user does it with keys and the mouse: zoom, find, print,
// reload, the context menu, the clipboard and uploads, also with a Ukrainian layout active. The
// window's own widgets (find bar, menus) are read from the accessibility bus, the page's state
// from what its check page reports.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "accessible_ui.h"
#include "file_chooser_portal.h"
#include "harness.h"
#include "service_controls.h"
#include "x11_window.h"

namespace qv::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string print_dialog = "Друк";

std::string tagged(const std::string& tag, const std::string& script) {
  return "var TAG = " + json(tag).dump() + ";\n" + script;
}

// The page's width in its own CSS pixels, whenever it changes: zoom changes it.
const std::string report_width = R"js(
var reported = -1;
setInterval(function () {
  if (innerWidth === reported) return;
  reported = innerWidth;
  qvTest.report(TAG, reported);
}, 50);
)js";

std::string clipboard(const std::string& target = "UTF8_STRING") {
  std::string text;
  run_tool({"xclip", "-o", "-selection", "clipboard", "-t", target}, &text);
  return text;
}

bool has_element(const std::vector<UiElement>& elements, const std::string& role,
                 const std::string& name) {
  return std::any_of(elements.begin(), elements.end(),
                     [&](const UiElement& e) { return e.role == role && e.name == name; });
}

bool has_role(const std::vector<UiElement>& elements, const std::string& role) {
  return std::any_of(elements.begin(), elements.end(),
                     [&](const UiElement& e) { return e.role == role; });
}

class Everyday : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start()); }

  // The program as a desktop starts it, publishing its widgets on the accessibility bus.
  void start() {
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
  // Keys as the keyboard sends them to the focused window. Ctrl goes down a moment before its
  // key, as a hand presses it.
  void press(const std::string& keys) {
    if (keys.starts_with("ctrl+"))
      run_tool(
          {"xdotool", "keydown", "ctrl", "sleep", "0.1", "key", keys.substr(5), "keyup", "ctrl"});
    else
      run_tool({"xdotool", "key", "--delay", "40", keys});
  }
  // A click at a point of the page (the window's content, which starts with the page).
  void click(int x, int y, int button = 1) {
    run_tool({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y),
              "click", std::to_string(button)});
  }

  std::optional<json> last_report(const std::string& tag) {
    const auto all = check_reports(service, tag);
    return all.empty() ? std::nullopt : std::optional(all.back());
  }
  ::testing::AssertionResult width_becomes(const std::string& tag, double expected) {
    if (eventually([&] {
          const auto width = last_report(tag);
          return width && std::abs(width->get<double>() - expected) <= 1;
        }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "width " << last_report(tag).value_or(json()).dump() << ", expected " << expected;
  }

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
  // The menu of a field at a point holding a misspelt word once it proposes `guess`, none if
  // it never does: the right click that opens the first menu also loads the dictionaries.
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

  bool print_dialog_shown() { return !visible_windows_named(print_dialog).empty(); }
  // Read from a window the bus shows (it shows nothing of a program it cannot reach).
  bool find_bar_closed() {
    const auto shown = ui.showing();
    return has_role(shown, "frame") && !has_element(shown, "text", "Знайти на сторінці");
  }

  TempHome home;
  DemoService service{home.path() / "service.log"};
  std::unique_ptr<Process> program;
  std::string window;
  AccessibleUi ui{"quorvane"};
};

TEST_F(Everyday, ZoomStepsWithKeysAndTheWheelAndOutlivesARestart) {
  ASSERT_NO_FATAL_FAILURE(open("zoom", tagged("zoom", report_width)));
  ASSERT_TRUE(wait_for_check(service, "zoom"));
  const double full = last_report("zoom")->get<double>();
  press("ctrl+plus");
  EXPECT_TRUE(width_becomes("zoom", full / 1.1));
  press("ctrl+equal");
  EXPECT_TRUE(width_becomes("zoom", full / 1.25));
  press("ctrl+minus");
  EXPECT_TRUE(width_becomes("zoom", full / 1.1));
  press("ctrl+0");
  EXPECT_TRUE(width_becomes("zoom", full));
  run_tool({"xdotool", "mousemove", "--window", window, "400", "300", "keydown", "ctrl", "click",
            "4", "click", "4", "keyup", "ctrl"});
  EXPECT_TRUE(width_becomes("zoom", full / 1.25));
  press("ctrl+minus");
  EXPECT_TRUE(width_becomes("zoom", full / 1.1));

  kill(program->pid(), SIGTERM);
  ASSERT_EQ(program->wait_exit(), 0);
  const json state = json::parse(read_file(home.app_config_dir() / "window-state.json"));
  EXPECT_DOUBLE_EQ(state["main"]["zoom"].get<double>(), 1.1);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open("zoom-again", tagged("zoom-again", report_width)));
  EXPECT_TRUE(width_becomes("zoom-again", full / 1.1));
}

// Every key that reaches the page, reported once the page is done with it. The page is busy for a
// moment when Ctrl goes down, so that the engine hands that key back to the window only once the
// shortcut has moved the focus (to the find bar, to the print dialog).
const std::string report_keys = R"js(
document.addEventListener("keydown", function (e) {
  for (var busy = Date.now() + 400; e.key === "Control" && Date.now() < busy;) {}
  qvTest.report(TAG + "-key", e.key);
});
)js";

// Three paragraphs hold the text looked for; the page reports where the selection is, which the
// engine moves from match to match. What is typed is Latin: xdotool types other letters through
// keys it maps for the moment, which the program may not have read yet.
const std::string find_page = report_keys + R"js(
document.querySelector("main").insertAdjacentHTML("beforeend",
  "<p id='first'>Тендер UA-2026-0101</p><p id='second'>Договір ua-2026-0102</p>" +
  "<p id='third'>Лот UA-2026-0103</p><p>Інший текст</p>");
var selected = "";
setInterval(function () {
  var s = getSelection();
  var now = s.rangeCount && String(s) ? s.anchorNode.parentElement.id : "";
  if (now === selected) return;
  selected = now;
  qvTest.report(TAG, selected);
}, 30);
)js";

TEST_F(Everyday, FindBarCountsTheMatchesStepsThroughThemAndEscapeReturnsToThePage) {
  ASSERT_NO_FATAL_FAILURE(open("find", tagged("find", find_page)));
  const auto find_field_focused = [&] {
    const auto shown = ui.showing();
    return std::any_of(shown.begin(), shown.end(), [](const UiElement& e) {
      return e.role == "text" && e.name == "Знайти на сторінці" && e.focused;
    });
  };
  const auto says = [&](const std::string& text) {
    return eventually([&] { return has_element(ui.showing(), "label", text); });
  };
  const auto selected = [&](const std::string& id) {
    return eventually([&] { return last_report("find") == json(id); });
  };
  press("ctrl+f");
  ASSERT_TRUE(eventually(find_field_focused));
  run_tool({"xdotool", "type", "--delay", "60", "ua-2026"});
  EXPECT_TRUE(says("3 збіги"));
  EXPECT_TRUE(selected("first"));
  press("Return");
  EXPECT_TRUE(selected("second"));
  press("Return");
  EXPECT_TRUE(selected("third"));
  press("shift+Return");
  EXPECT_TRUE(selected("second"));
  press("F3");
  EXPECT_TRUE(selected("third"));
  press("shift+F3");
  EXPECT_TRUE(selected("second"));
  run_tool({"xdotool", "type", "--delay", "60", "x"});
  EXPECT_TRUE(says("Не знайдено"));

  press("Escape");
  EXPECT_TRUE(eventually([&] { return find_bar_closed(); }));
  press("y");
  EXPECT_TRUE(eventually([&] { return last_report("find-key") == json("y"); }))
      << "the page has the keys again" << json(check_reports(service, "find-key")).dump();
}

// The page asks to be printed once it has loaded, and keeps a clock running meanwhile.
const std::string print_page = report_keys + R"js(
var ticks = 0;
setInterval(function () { qvTest.report(TAG + "-tick", ++ticks); }, 100);
window.addEventListener("load", function () {
  setTimeout(function () {
    window.print();
    qvTest.report(TAG, "returned");
  }, 200);
});
)js";

TEST_F(Everyday, PrintDialogLeavesThePageLiveAndPrintsToAPdfFile) {
  ASSERT_NO_FATAL_FAILURE(open("print", tagged("print", print_page)));
  const auto ticks = [&] { return last_report("print-tick").value_or(json(0)).get<int>(); };
  const auto ticking = [&] {
    const int now = ticks();
    return eventually([&] { return ticks() >= now + 5; });
  };
  ASSERT_TRUE(eventually([&] { return print_dialog_shown(); }));
  EXPECT_EQ(wait_for_check(service, "print"), json("returned"));
  EXPECT_TRUE(ticking()) << "the page's clock stopped while the dialog was open";
  EXPECT_TRUE(print_dialog_shown());
  run_tool({"xdotool", "windowfocus", "--sync", visible_windows_named(print_dialog).front()});
  press("Escape");
  ASSERT_TRUE(eventually([&] { return !print_dialog_shown(); }));
  EXPECT_TRUE(ticking());

  focus();
  press("ctrl+p");
  ASSERT_TRUE(eventually([&] { return print_dialog_shown(); }));
  // The page is done with Ctrl: the engine hands it back while the dialog is open.
  ASSERT_TRUE(eventually([&] { return last_report("print-key") == json("Control"); }));
  run_tool({"xdotool", "windowfocus", "--sync", visible_windows_named(print_dialog).front()});
  press("Down");  // the printer "Print to File", the only one here
  press("Return");
  // Named after the page, in the home folder where there is no Documents folder.
  const fs::path pdf = home.path() / "Перевірка.pdf";
  EXPECT_TRUE(eventually([&] {
    const std::string bytes = read_file(pdf);
    return bytes.starts_with("%PDF-") && bytes.find("%%EOF", bytes.size() - 8) != std::string::npos;
  })) << read_file(pdf).substr(0, 16);
  EXPECT_FALSE(print_dialog_shown());
  EXPECT_TRUE(ticking());
  press("y");
  EXPECT_TRUE(eventually([&] { return last_report("print-key") == json("y"); }))
      << "the page has the keys again" << json(check_reports(service, "print-key")).dump();
}

// A title far longer than a file name may be, in letters of two bytes and one.
TEST_F(Everyday, APageWithALongTitlePrintsToAFileOfALegalName) {
  std::string title;
  for (int i = 0; i < 20; ++i) title += "Тендер UA-2026-0101 ";
  ASSERT_EQ(title.size(), 20u * 26);
  ASSERT_NO_FATAL_FAILURE(open("long-title", "document.title = " + json(title).dump() + ";"));
  press("ctrl+p");
  ASSERT_TRUE(eventually([&] { return print_dialog_shown(); }));
  run_tool({"xdotool", "windowfocus", "--sync", visible_windows_named(print_dialog).front()});
  press("Down");  // the printer "Print to File", the only one here
  press("Return");
  std::optional<fs::path> pdf;
  EXPECT_TRUE(eventually([&] {
    for (const auto& entry : fs::directory_iterator(home.path()))
      if (entry.path().extension() == ".pdf") pdf = entry.path();
    const std::string bytes = pdf ? read_file(*pdf) : "";
    return bytes.starts_with("%PDF-") && bytes.find("%%EOF", bytes.size() - 8) != std::string::npos;
  }));
  ASSERT_TRUE(pdf);
  const std::string name = pdf->filename().string();
  EXPECT_LE(name.size(), 255u);
  EXPECT_GT(name.size(), 250u);
  EXPECT_TRUE(title.starts_with(name.substr(0, name.size() - 4))) << name;
}

std::string menu_page(const std::string& link) {
  return "var LINK = " + json(link).dump() + ";\n" + R"js(
document.body.insertAdjacentHTML("beforeend",
  "<a href='" + LINK + "' style='position:fixed;left:0;top:0;width:300px;height:60px'>Сайт</a>" +
  "<img src='/qv-test/picture.svg' style='position:fixed;left:0;top:100px;width:120px'>" +
  "<input id='field' value='тендерр' " +
  "style='position:fixed;left:0;top:220px;width:300px;font-size:20px'>");
document.getElementById("field").addEventListener("input", function (e) {
  qvTest.report("menu-field", e.target.value);
});
)js";
}

TEST_F(Everyday, ContextMenusOfferWhatWorksHereInUkrainian) {
  const std::string link = foreign_origin + "/outside";
  ASSERT_NO_FATAL_FAILURE(open("menu", menu_page(link)));
  const size_t loads = page_loads(service).size();
  const std::vector<std::string> on_link = {"Відкрити в браузері", "Копіювати адресу посилання"};
  EXPECT_EQ(menu_at(100, 30), on_link);
  ASSERT_TRUE(ui.choose("Відкрити в браузері"));
  EXPECT_TRUE(eventually([&] { return home.handed_to_system() == std::vector{link}; }));
  EXPECT_EQ(menu_at(100, 30), on_link);
  ASSERT_TRUE(ui.choose("Копіювати адресу посилання"));
  EXPECT_TRUE(eventually([&] { return clipboard() == link; }));

  const std::vector<std::string> on_image = {"Зберегти зображення в «Завантаження»",
                                             "Копіювати зображення"};
  EXPECT_EQ(menu_at(60, 140), on_image);
  ASSERT_TRUE(ui.choose("Зберегти зображення в «Завантаження»"));
  EXPECT_TRUE(eventually(
      [&] { return read_file(home.path() / "Downloads/picture.svg").starts_with("<svg"); }));
  EXPECT_EQ(menu_at(60, 140), on_image);
  ASSERT_TRUE(ui.choose("Копіювати зображення"));
  EXPECT_TRUE(eventually([&] {
    return clipboard("TARGETS").find("image/png") != std::string::npos;
  })) << clipboard("TARGETS");

  // A misspelt word in a field: the words proposed, then spelling and editing, in Ukrainian.
  const std::vector<std::string> uk = menu_proposing("тендер", 30, 235);
  ASSERT_FALSE(uk.empty());
  EXPECT_EQ(uk.front(), "тендер") << ::testing::PrintToString(uk);
  const std::vector<std::string> editing = {
      "Пропустити слово", "Додати до словника", "—", "Вирізати",
      "Копіювати",        "Вставити",           "—", "Виділити все"};
  EXPECT_TRUE(std::search(uk.begin(), uk.end(), editing.begin(), editing.end()) != uk.end())
      << ::testing::PrintToString(uk);
  ASSERT_TRUE(ui.choose("тендер"));
  EXPECT_EQ(wait_for_check(service, "menu-field"), json("тендер"));
  EXPECT_EQ(page_loads(service).size(), loads) << "no item took the window elsewhere";
}

// Pictures one above the other. The first two are a file of the user's, which the page cannot
// load: shown as a picture by its background, and behind a redirect of the service. The page
// loaded the others: a picture under a name that is not a picture's, one it drew, and a blob of
// one it drew. Reported once all are shown.
std::string pictures_page(const fs::path& secret) {
  return "var SECRET = " + json("file://" + secret.string()).dump() + ";\n" + R"js(
function picture(top, src) {
  var img = document.createElement("img");
  img.style.cssText = "position:fixed;left:0;top:" + top + "px;width:120px;height:80px;" +
      "background:url(/qv-test/picture.svg)";
  img.src = src;
  document.body.appendChild(img);
  return new Promise(function (shown) { img.onload = shown; });
}
picture(0, SECRET);
picture(100, "/qv-test/redirect?to=" + encodeURIComponent(SECRET));
var canvas = document.createElement("canvas");
canvas.width = 120;
canvas.height = 80;
canvas.getContext("2d").fillRect(0, 0, 120, 80);
Promise.all([
  picture(200, "/qv-test/pictures/run-me.sh"),
  picture(300, canvas.toDataURL("image/png")),
  new Promise(function (made) { canvas.toBlob(made, "image/jpeg"); }).then(function (blob) {
    return picture(400, URL.createObjectURL(blob));
  })
]).then(function () { qvTest.report(TAG, "shown"); });
)js";
}

// Only what the page loaded from the web, or made itself, is saved, under a name of its type.
TEST_F(Everyday, SavingAPictureNeverCopiesALocalFileAndNamesItByItsType) {
  const fs::path secret = home.path() / "private-notes.txt";
  write_file(secret, "PIN 4242\n");
  ASSERT_NO_FATAL_FAILURE(open("pictures", tagged("pictures", pictures_page(secret))));
  ASSERT_EQ(wait_for_check(service, "pictures"), json("shown"));
  const std::string save = "Зберегти зображення в «Завантаження»";
  const auto offers_save = [&](int y) {
    const auto items = menu_at(60, y);
    return std::find(items.begin(), items.end(), save) != items.end();
  };
  EXPECT_FALSE(offers_save(40)) << "a local file";
  close_menu();
  // The service's address is offered; what it leads to is not saved.
  if (offers_save(140))
    ASSERT_TRUE(ui.choose(save));
  else
    close_menu();

  const fs::path downloads = home.path() / "Downloads";
  const std::vector<std::pair<int, std::string>> saved = {
      {240, "run-me.svg"}, {340, "зображення.png"}, {440, "зображення.jpg"}};
  for (const auto& [y, name] : saved) {
    ASSERT_TRUE(offers_save(y)) << name;
    ASSERT_TRUE(ui.choose(save));
    EXPECT_TRUE(eventually([&] { return !read_file(downloads / name).empty(); })) << name;
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(downloads)) {
    names.push_back(entry.path().filename().string());
    EXPECT_EQ(read_file(entry.path()).find("PIN 4242"), std::string::npos) << names.back();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"run-me.svg", "зображення.jpg", "зображення.png"}));
}

// A copy button as the cabinet has them, and a text the page selects once it has copied.
const std::string clipboard_page = R"js(
document.body.insertAdjacentHTML("beforeend",
  "<button id='copy' style='position:fixed;left:0;top:0;width:300px;height:80px'>Копіювати</button>" +
  "<p id='sum' style='position:fixed;left:0;top:120px'>Сума 184 500 грн</p>");
navigator.clipboard.readText().then(function () { qvTest.report(TAG + "-read", "read"); },
                                    function () { qvTest.report(TAG + "-read", "refused"); });
document.getElementById("copy").addEventListener("click", function () {
  navigator.clipboard.writeText("UA-2026-01-15-000123").then(function () {
    getSelection().selectAllChildren(document.getElementById("sum"));
    qvTest.report(TAG, "copied");
  });
});
)js";

TEST_F(Everyday, CopyButtonAndCtrlCReachTheDesktopClipboard) {
  ASSERT_NO_FATAL_FAILURE(open("clipboard", tagged("clipboard", clipboard_page)));
  EXPECT_EQ(wait_for_check(service, "clipboard-read"), json("refused"))
      << "a page reads the clipboard only when the user pastes";
  click(150, 40);
  ASSERT_EQ(wait_for_check(service, "clipboard"), json("copied"));
  EXPECT_TRUE(eventually([&] { return clipboard() == "UA-2026-01-15-000123"; })) << clipboard();
  press("ctrl+c");
  EXPECT_TRUE(eventually([&] { return clipboard() == "Сума 184 500 грн"; })) << clipboard();
}

// A text field over the top of the page and an editable box below it. The page reports every
// paste, the text it carries and its files with the picture's size as it reads it, what the field
// holds after each change, and whether a picture went into the box.
const std::string paste_page = R"js(
document.body.insertAdjacentHTML("beforeend",
  "<textarea id='field' style='position:fixed;left:0;top:0;width:400px;height:100px'></textarea>" +
  "<div id='box' contenteditable " +
  "style='position:fixed;left:0;top:120px;width:400px;height:200px;background:#eef'>Вставте</div>");
var field = document.getElementById("field"), box = document.getElementById("box");
document.addEventListener("paste", function (e) {
  var text = e.clipboardData.getData("text/plain");
  Promise.all(Array.from(e.clipboardData.files).map(function (file) {
    return createImageBitmap(file).then(function (picture) {
      return { name: file.name, type: file.type, width: picture.width, height: picture.height };
    }, function () { return { name: file.name, type: file.type }; });
  })).then(function (files) { qvTest.report(TAG, { text: text, files: files }); });
});
field.addEventListener("input", function () { qvTest.report(TAG + "-field", field.value); });
new MutationObserver(function () {
  if (box.querySelector("img")) qvTest.report(TAG + "-box", "picture");
}).observe(box, { childList: true, subtree: true });
)js";

// What another program put on the clipboard (a text, then a picture alone), and a text selected
// elsewhere on the desktop. A middle click pastes the selected text, and the page learns nothing
// of the clipboard; Ctrl+V pastes the clipboard: its text, or its picture as a file, which the
// editable box takes as the engine would.
TEST_F(Everyday, OnlyTheUsersPasteOfTheClipboardGivesThePageItsTextOrPicture) {
  ASSERT_NO_FATAL_FAILURE(open("paste", tagged("paste", paste_page)));
  const auto offer = [&](const std::string& selection, const std::string& type,
                         const fs::path& file) {
    return std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", selection, "-t", type,
                                 "-i", file.string()},
        std::map<std::string, std::string>{}, "/dev/null");
  };
  const auto offered = [](const std::string& selection, const std::string& type) {
    return eventually([&] {
      std::string targets;
      run_tool({"xclip", "-o", "-selection", selection, "-t", "TARGETS"}, &targets);
      return targets.find(type) != std::string::npos;
    });
  };
  const auto field_holds = [&](const std::string& text) {
    return eventually([&] {
      const auto changes = check_reports(service, "paste-field");
      return !changes.empty() && changes.back() == json(text);
    });
  };
  const fs::path selected = home.path() / "selected.txt";
  const fs::path copied = home.path() / "copied.txt";
  write_file(selected, "PRIMARY-TEXT-42");
  write_file(copied, "CLIPBOARD-TEXT");
  auto selection = offer("primary", "UTF8_STRING", selected);
  auto clipboard_text = offer("clipboard", "UTF8_STRING", copied);
  ASSERT_TRUE(offered("primary", "UTF8_STRING") && offered("clipboard", "UTF8_STRING"));

  click(200, 50);
  click(200, 50, 2);
  EXPECT_TRUE(field_holds("PRIMARY-TEXT-42"));
  press("ctrl+v");
  EXPECT_TRUE(field_holds("PRIMARY-TEXT-42CLIPBOARD-TEXT"));

  auto clipboard_picture = offer("clipboard", "image/png", QV_TEST_PICTURE_PATH);
  ASSERT_TRUE(offered("clipboard", "image/png"));
  click(200, 50, 2);
  EXPECT_TRUE(field_holds("PRIMARY-TEXT-42CLIPBOARD-TEXTPRIMARY-TEXT-42"));
  click(200, 220);
  press("ctrl+v");
  EXPECT_EQ(wait_for_check(service, "paste-box"), json("picture"));
  EXPECT_TRUE(eventually([&] { return check_reports(service, "paste").size() >= 2; }));
  EXPECT_EQ(json(check_reports(service, "paste")), json::parse(R"([
    {"text": "CLIPBOARD-TEXT", "files": []},
    {"text": "", "files": [{"name": "image.png", "type": "image/png", "width": 256, "height": 256}]}
  ])"))
      << "the page saw a middle click's paste";
}

// The file system as the program's web process sees it.
std::optional<fs::path> web_process_root(pid_t program) {
  for (pid_t pid : descendants(program))
    if (read_file("/proc/" + std::to_string(pid) + "/comm").starts_with("WebKitWebProces"))
      return "/proc/" + std::to_string(pid) + "/root";
  return std::nullopt;
}

// A file field over the top of the page that reports the file chosen, name and content.
const std::string upload_page = R"js(
document.body.insertAdjacentHTML("beforeend",
  "<input type='file' id='file' style='position:fixed;left:0;top:0;width:400px;height:100px'>");
document.getElementById("file").addEventListener("change", function (e) {
  var file = e.target.files[0];
  file.text().then(function (text) { qvTest.report(TAG, { name: file.name, text: text }); },
                   function (error) { qvTest.report(TAG, { name: file.name, error: String(error) }); });
});
)js";

TEST_F(Everyday, UploadThroughTheFileChooserReachesThePageInItsSandbox) {
  const fs::path offer = home.path() / "Documents/proposal.txt";
  write_file(offer, "Цінова пропозиція: 184 500 грн\n");
  ASSERT_NO_FATAL_FAILURE(open("upload", tagged("upload", upload_page)));
  const auto web_root = web_process_root(program->pid());
  ASSERT_TRUE(web_root && fs::exists(*web_root / "usr"));
  EXPECT_FALSE(fs::exists(*web_root / offer.relative_path())) << "the sandbox is off";

  click(200, 50);
  std::string chooser;
  // The dialog is the one titled window that is not the program's main window.
  ASSERT_TRUE(eventually([&] {
    for (const std::string& id : visible_windows_named(".+")) {
      std::string title;
      run_tool({"xdotool", "getwindowname", id}, &title);
      if (title != display_name + "\n") chooser = id;
    }
    return !chooser.empty() && has_role(ui.showing(), "file chooser");
  }));
  run_tool({"xdotool", "windowfocus", "--sync", chooser});
  // Typed into its field for a location.
  press("ctrl+l");
  const auto location_is = [&](const std::string& path) {
    return eventually([&] {
      const auto shown = ui.showing();
      return std::any_of(shown.begin(), shown.end(), [&](const UiElement& e) {
        return e.role == "text" && e.focused && e.text == path;
      });
    });
  };
  ASSERT_TRUE(location_is(""));
  run_tool({"xdotool", "type", "--delay", "30", offer.string()});
  ASSERT_TRUE(location_is(offer.string()));
  // Enter opens the file; while the field offers its completions, it first closes them.
  const auto chooser_closes = [&] {
    return eventually([&] { return !has_role(ui.showing(), "file chooser"); }, 3s);
  };
  for (int presses = 0; presses < 3; ++presses) {
    press("Return");
    if (chooser_closes()) break;
  }
  EXPECT_EQ(wait_for_check(service, "upload"),
            json({{"name", "proposal.txt"}, {"text", "Цінова пропозиція: 184 500 грн\n"}}));
}

// Where the desktop has a file chooser portal, the file field asks it for the window, and the
// file chosen in the desktop's dialog reaches the page in its sandbox; no dialog of the program's
// own shows.
TEST_F(Everyday, UploadThroughTheDesktopsPortalWhereItHasOne) {
  const fs::path offer = home.path() / "Documents/proposal.txt";
  write_file(offer, "Цінова пропозиція: 184 500 грн\n");
  FileChooserPortal portal({"file://" + offer.string()});
  ASSERT_NO_FATAL_FAILURE(open("portal-upload", tagged("portal-upload", upload_page)));
  const auto web_root = web_process_root(program->pid());
  ASSERT_TRUE(web_root && fs::exists(*web_root / "usr"));
  EXPECT_FALSE(fs::exists(*web_root / offer.relative_path())) << "the sandbox is off";

  click(200, 50);
  EXPECT_EQ(wait_for_check(service, "portal-upload"),
            json({{"name", "proposal.txt"}, {"text", "Цінова пропозиція: 184 500 грн\n"}}));
  char window_name[32];
  std::snprintf(window_name, sizeof window_name, "x11:%lx", std::stoul(window));
  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].parent_window, window_name);
  EXPECT_EQ(calls[0].title, "Виберіть файл");
  EXPECT_FALSE(calls[0].multiple);
  EXPECT_FALSE(has_role(ui.showing(), "file chooser"));
}

// The roles of what a user works with, as the bus names them.
bool is_control(const UiElement& element) {
  static const std::set<std::string> controls = {
      "push button", "toggle button", "check box", "radio button", "combo box", "spin button",
      "text",        "password text", "icon",      "menu item",    "slider"};
  return controls.contains(element.role);
}

// The controls shown, each as its role and name.
using Controls = std::vector<std::pair<std::string, std::string>>;
Controls controls_of(const std::vector<UiElement>& elements) {
  Controls controls;
  for (const UiElement& e : elements)
    if (is_control(e)) controls.emplace_back(e.role, e.name);
  return controls;
}

// The window's own controls as a screen reader names them, each in Ukrainian: the find bar's, the
// print dialog, the message of a print that failed (the desktop's Documents folder is a file
// here), and the file chooser.
TEST_F(Everyday, EveryControlOfTheWindowHasAUkrainianName) {
  write_file(home.path() / "Documents", "not a folder\n");
  write_file(home.config_dir() / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
  kill(program->pid(), SIGTERM);
  ASSERT_EQ(program->wait_exit(), 0);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open("named", tagged("named", upload_page)));
  const auto showing_controls = [&](const Controls& expected) {
    Controls controls;
    if (eventually([&] { return (controls = controls_of(ui.showing())) == expected; }))
      return ::testing::AssertionSuccess();
    std::string shown;
    for (const auto& [role, name] : controls) shown += role + " «" + name + "», ";
    return ::testing::AssertionFailure() << "controls: " << shown;
  };

  const Controls find_bar = {{"text", "Знайти на сторінці"},
                             {"icon", "Пошук"},
                             {"icon", "Очистити"},
                             {"push button", "Попередній збіг"},
                             {"push button", "Наступний збіг"},
                             {"push button", "Закрити пошук"}};
  press("ctrl+f");
  run_tool({"xdotool", "type", "--delay", "60", "UA"});
  EXPECT_TRUE(showing_controls(find_bar));
  // The clearing cross goes with the text, and comes back with the next.
  press("BackSpace");
  press("BackSpace");
  EXPECT_TRUE(showing_controls({find_bar[0], find_bar[1], find_bar[3], find_bar[4], find_bar[5]}));
  run_tool({"xdotool", "type", "--delay", "60", "UA"});
  EXPECT_TRUE(showing_controls(find_bar));
  ASSERT_TRUE(ui.activate("push button", "Закрити пошук"));
  EXPECT_TRUE(eventually([&] { return find_bar_closed(); }));

  focus();
  press("ctrl+p");
  ASSERT_TRUE(eventually([&] { return has_element(ui.showing(), "dialog", print_dialog); }));
  run_tool({"xdotool", "windowfocus", "--sync", visible_windows_named(print_dialog).front()});
  press("Down");  // the printer "Print to File", the only one here
  press("Return");
  const std::string failed = "Не вдалося надрукувати сторінку";
  EXPECT_TRUE(eventually([&] { return has_element(ui.showing(), "alert", failed); }));
  EXPECT_TRUE(showing_controls({{"push button", "Закрити"}}));
  ASSERT_TRUE(ui.activate("push button", "Закрити"));
  EXPECT_TRUE(eventually([&] { return !has_element(ui.showing(), "alert", failed); }));

  focus();
  click(200, 50);
  EXPECT_TRUE(eventually([&] {
    const auto shown = ui.showing();
    return has_element(shown, "file chooser", "Виберіть файл") &&
           has_element(shown, "push button", "Відкрити") &&
           has_element(shown, "push button", "Скасувати");
  }));
}

// Files come from a file manager's window beside the program's, dragged as a user drags them.
class Dropping : public Everyday {
 protected:
  void SetUp() override {
    Everyday::SetUp();
    write_file(offer, "Цінова пропозиція: 184 500 грн\n");
    source = std::make_unique<Process>(
        std::vector<std::string>{QV_DRAG_SOURCE_PATH, offer.string(), "1380", "600"},
        std::map<std::string, std::string>{});
    ASSERT_TRUE(eventually([] { return !visible_windows_named("qv-drag-source").empty(); }));
  }

  // Drags the file onto a point of the page, in small steps as a hand moves.
  void drop_at(int x, int y) {
    const auto geometry = window_geometry(window).value_or("0x0+0+0");
    int width = 0, height = 0, left = 0, top = 0;
    std::sscanf(geometry.c_str(), "%dx%d+%d+%d", &width, &height, &left, &top);
    std::vector<std::string> moves = {"xdotool", "mousemove", "1450", "650", "mousedown", "1"};
    for (int step = 1; step <= 10; ++step)
      for (const std::string& part :
           {std::string("sleep"), std::string("0.05"), std::string("mousemove"),
            std::to_string(1450 + (left + x - 1450) * step / 10),
            std::to_string(650 + (top + y - 650) * step / 10)})
        moves.push_back(part);
    for (const char* part : {"sleep", "0.3", "mouseup", "1"}) moves.push_back(part);
    run_tool(moves);
  }

  const fs::path offer = home.path() / "Documents/proposal.txt";
  std::unique_ptr<Process> source;
};

// The left of the page is a drop zone; the page reports its drops and leaving. The engine gives
// pages no dropped files at the moment (it withdrew file access from drops of every kind), so
// only where the window is afterwards is checked.
const std::string drop_page = R"js(
document.body.insertAdjacentHTML("beforeend", "<div id='zone' " +
  "style='position:fixed;left:0;top:0;width:400px;height:400px;background:#dde'>Файли сюди</div>");
var zone = document.getElementById("zone");
zone.addEventListener("dragover", function (e) { e.preventDefault(); });
zone.addEventListener("drop", function (e) {
  e.preventDefault();
  qvTest.report(TAG, "dropped");
});
window.addEventListener("pagehide", function () { qvTest.report(TAG + "-left", true); });
)js";

// A file dropped where the page takes none is a load of its file:// address, which the window
// refuses; the page stays, and so does the window on a drop zone. The zone's drop comes first
// and is tried again until the page has it: a drop the window declines while it is busy (its
// spelling dictionaries load a moment after it shows a page) is the user's to repeat.
TEST_F(Dropping, AFileDroppedAnywhereNeverTakesTheWindowAway) {
  ASSERT_NO_FATAL_FAILURE(open("drop", tagged("drop", drop_page)));
  const size_t loads = page_loads(service).size();
  ASSERT_TRUE(eventually([&] {
    drop_at(200, 200);
    return eventually([&] { return !check_reports(service, "drop").empty(); }, 2s);
  }));
  EXPECT_EQ(check_reports(service, "drop").front(), json("dropped"));
  drop_at(800, 500);
  EXPECT_FALSE(eventually(
      [&] {
        return page_loads(service).size() > loads || !check_reports(service, "drop-left").empty();
      },
      3s))
      << "the window left the page";
}

// Without the service the start page shows its offline view and retries on a countdown; the
// reload keys retry at once.
TEST(EverydayOffline, ReloadKeysRetryAtOnceOnTheOfflineView) {
  TempHome home;
  DeadService dead;
  Program program{home};
  ASSERT_TRUE(eventually([&] { return dead.connections() > 0; }, 30s));
  std::vector<std::string> shown;
  ASSERT_TRUE(eventually([&] { return !(shown = visible_windows_named(display_name)).empty(); }));
  run_tool({"xdotool", "windowfocus", "--sync", shown.front()});
  for (const char* keys : {"F5", "ctrl+r"}) {
    // The countdown would try again only 15 s after the failure.
    std::this_thread::sleep_for(1s);
    const int before = dead.connections();
    run_tool({"xdotool", "key", keys});
    EXPECT_TRUE(eventually([&] { return dead.connections() > before; }, 5s)) << keys;
  }
}

// A Ukrainian desktop: the Ukrainian layout active, the US one second.
class UkrainianLayout : public Everyday {
 protected:
  void SetUp() override {
    ASSERT_EQ(run_tool({"setxkbmap", "-layout", "ua,us"}), 0);
    Everyday::SetUp();
  }
  void TearDown() override { run_tool({"setxkbmap", "-layout", "us"}); }
};

// The page's width, every key that reaches it, and a text selected for copying.
const std::string layout_page = report_width + R"js(
document.body.insertAdjacentHTML("beforeend", "<p id='sum'>Сума 184 500 грн</p>");
getSelection().selectAllChildren(document.getElementById("sum"));
)js";

TEST_F(UkrainianLayout, EveryShortcutWorksByItsKey) {
  ASSERT_NO_FATAL_FAILURE(open("layout", tagged("layout", layout_page)));
  ASSERT_TRUE(wait_for_check(service, "layout"));
  const double full = last_report("layout")->get<double>();
  press("ctrl+equal");
  EXPECT_TRUE(width_becomes("layout", full / 1.1));
  press("ctrl+minus");
  EXPECT_TRUE(width_becomes("layout", full));

  press("ctrl+Cyrillic_a");  // the key of F
  EXPECT_TRUE(eventually([&] { return has_element(ui.showing(), "text", "Знайти на сторінці"); }));
  press("Escape");
  EXPECT_TRUE(eventually([&] { return find_bar_closed(); }));

  press("ctrl+Cyrillic_ze");  // P
  ASSERT_TRUE(eventually([&] { return print_dialog_shown(); }));
  run_tool({"xdotool", "windowfocus", "--sync", visible_windows_named(print_dialog).front()});
  press("Escape");
  ASSERT_TRUE(eventually([&] { return !print_dialog_shown(); }));
  focus();

  for (const char* keys : {"F5", "ctrl+Cyrillic_ka"}) {  // R
    const size_t loads = page_loads(service).size();
    press(keys);
    EXPECT_TRUE(eventually([&] { return page_loads(service).size() > loads; })) << keys;
  }

  press("ctrl+Cyrillic_es");  // C
  EXPECT_TRUE(eventually([&] { return clipboard() == "Сума 184 500 грн"; })) << clipboard();

  // No tray here to quit from: Ctrl+Q does.
  press("ctrl+Cyrillic_shorti");
  EXPECT_EQ(program->wait_exit(), 0);
}
}  // namespace
}  // namespace qv::test
