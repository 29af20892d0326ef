// The guard in the web process that holds back what the window refuses before it is requested:
// it comes with the program file alone, the window keeps outside pages closed when the guard
// does not announce itself, a frame never takes the main frame's verdict, and a cache that
// cannot hold the guard does not cost the pages their calls to the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "service_controls.h"

namespace qv::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// What the program said, all of it or about its navigation guard.
std::vector<std::string> said(const fs::path& errors, const std::string& about = "") {
  std::vector<std::string> lines;
  std::istringstream in(read_file(errors));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("quorvane: ") && line.find(about) != std::string::npos)
      lines.push_back(line);
  return lines;
}

std::vector<std::string> said_of_guard(const fs::path& errors) { return said(errors, "guard"); }

// The program from `program`, its standard error kept; `preload` is a library preloaded into it
// and its web processes, from the cache folder, which the engine's sandbox shows them. With
// `cache_refuses_guard`, a file stands where the guard's folder in the cache goes.
class GuardedWindow {
 public:
  explicit GuardedWindow(const fs::path& program = program_path(),
                         const std::optional<fs::path>& preload = std::nullopt,
                         bool cache_refuses_guard = false) {
    auto env = home.environment();
    if (cache_refuses_guard) {
      const fs::path guards = home.path() / ".cache" / home.app_config_dir().filename();
      fs::create_directories(guards);
      std::ofstream(guards / "web-extensions") << "not a folder";
    }
    if (preload) {
      const fs::path copy = home.path() / ".cache" / preload->filename();
      fs::create_directories(copy.parent_path());
      fs::copy_file(*preload, copy);
      env["LD_PRELOAD"] = copy.string();
    }
    process.emplace(std::vector<std::string>{program.string()}, env, std::nullopt, errors);
    EXPECT_TRUE(eventually([&] { return !page_loads(service).empty(); }));
  }

  void open(const std::string& cabinet_path) {
    EXPECT_EQ(Program::launch_again(home, {link_to(cabinet_path)}), 0);
  }
  bool handed(const std::string& uri) const { return home.was_handed(uri); }
  // The guards the program wrote for the engine under `folder` of the home.
  std::vector<fs::path> guard_files(const std::string& folder = ".cache") const {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(home.path() / folder, error))
      if (entry.path().filename() == "libqvnavigation.so") found.push_back(entry.path());
    return found;
  }

  TempHome home;
  const fs::path errors = home.path() / "stderr.txt";
  DemoService service{home.path() / "service.log"};
  std::optional<Process> process;
};

// Once loaded, the page puts a foreign page into a frame, then (once the frame loaded, or gave
// up) sends itself to another; it keeps reporting where it is, so the test sees whether the
// window stayed.
const std::string frame_then_leave = R"js(
window.addEventListener("load", function () {
  var frame = document.createElement("iframe");
  var left = false;
  function leave() {
    if (left) return;
    left = true;
    qvTest.report(TAG + "-frame", true);
    location.assign(LEAVE);
  }
  frame.onload = leave;
  setTimeout(leave, 2000);
  frame.src = FRAME;
  document.body.appendChild(frame);
  var beats = 0;
  setInterval(function () { qvTest.report(TAG, { beat: ++beats, href: location.href }); }, 100);
});
)js";

std::string frame_then_leave_page(const std::string& tag, const std::string& frame,
                                  const std::string& leave) {
  return check_page(tag, "var TAG = " + json(tag).dump() + ", FRAME = " + json(frame).dump() +
                             ", LEAVE = " + json(leave).dump() + ";\n" + frame_then_leave);
}

// The page stays the window's: it went on reporting from its own address after the step.
bool stays(const GuardedWindow& window, const std::string& tag, const std::string& page) {
  const size_t beats = check_reports(window.service, tag).size();
  return eventually([&] { return check_reports(window.service, tag).size() > beats + 2; }) &&
         check_reports(window.service, tag).back()["href"] == service_origin + page;
}

TEST(NavigationGuard, TheProgramFileAloneGuardsItsNavigations) {
  // What an update puts in place: the program file, nothing beside it.
  const TempHome folder;
  GuardedWindow window(lone_program(folder));
  ASSERT_EQ(window.guard_files().size(), 1u);

  const std::string target = foreign_origin + "/lone/target";
  const std::string page = frame_then_leave_page("lone", foreign_origin + "/lone/frame", target);
  window.open(page);
  ASSERT_TRUE(eventually([&] { return window.handed(target); }));
  EXPECT_TRUE(stays(window, "lone", page));
  EXPECT_EQ(window.service.count("/lone/target", foreign_port), 0u);
  // Frames follow the engine's rules.
  EXPECT_EQ(window.service.count("/lone/frame", foreign_port), 1u);
  EXPECT_TRUE(said_of_guard(window.errors).empty()) << read_file(window.errors);
}

TEST(NavigationGuard, WithoutItsAnnouncementTheWindowShowsTheCabinetOnly) {
  GuardedWindow window(program_path(), fs::path(QV_SILENT_NAVIGATION_GUARD_LIBRARY));

  const std::string target = foreign_origin + "/silent/target";
  const std::string page =
      frame_then_leave_page("silent", foreign_origin + "/silent/frame", target);
  window.open(page);
  ASSERT_TRUE(wait_for_check(window.service, "silent-frame"));
  EXPECT_TRUE(stays(window, "silent", page));
  // Nothing outside was asked for, in the frame or the window, nor handed to the desktop on
  // the page's word.
  EXPECT_EQ(window.service.count("/silent/frame", foreign_port), 0u);
  EXPECT_EQ(window.service.count("/silent/target", foreign_port), 0u);
  EXPECT_FALSE(window.handed(target));
  // The cabinet itself still works.
  const std::string cabinet = check_page("silent-cabinet", "qvTest.report('silent-cabinet', 1);");
  window.open(cabinet);
  EXPECT_TRUE(wait_for_check(window.service, "silent-cabinet"));
  EXPECT_EQ(said_of_guard(window.errors),
            std::vector<std::string>{"quorvane: the web process runs no navigation guard of this "
                                     "program; the window shows the cabinet only"});
}

// The guard also carries the pages' calls to the program: a full disk or a read-only home must
// not silence the feed.
TEST(NavigationGuard, ACacheThatCannotHoldItLeavesItInTheRuntimeFolderAndPagesStillCall) {
  GuardedWindow window(program_path(), std::nullopt, /*cache_refuses_guard=*/true);
  EXPECT_EQ(window.guard_files("runtime").size(), 1u);

  window.open("/qv-test/invoke?cmd=app_info&args=%7B%7D&tag=runtime-guard");
  const auto outcome = wait_for_invoke_report(window.service, "runtime-guard");
  ASSERT_TRUE(outcome) << read_file(window.errors);
  EXPECT_EQ((*outcome)["ok"], true) << outcome->dump();
  // Nothing was said: neither of the guard nor of the sandbox, which shows the pages that folder.
  EXPECT_TRUE(said(window.errors).empty()) << read_file(window.errors);
}

// The page and a frame of it navigate to one address in the same moment. The window cannot tell
// which navigation is whose; each request must find its own verdict.
const std::string both_to_one_address = R"js(
window.addEventListener("load", function () {
  var frame = document.createElement("iframe");
  frame.onload = function () {
    if (frame.dataset.sent) return;
    frame.dataset.sent = "1";
    frame.contentWindow.location.href = TARGET;
    location.href = TARGET;
  };
  frame.src = SAME_ORIGIN_PAGE;
  document.body.appendChild(frame);
  var beats = 0;
  setInterval(function () { qvTest.report(TAG, { beat: ++beats, href: location.href }); }, 100);
});
)js";

TEST(NavigationGuard, AFrameAndTheWindowLoadingOneAddressEachKeepTheirVerdict) {
  GuardedWindow window;
  const std::string arrival = check_page(
      "arrived", "qvTest.report('arrived', { top: window === window.top, href: location.href });");
  const std::string start = check_page("frame-start", "");
  const auto both_to = [&](const std::string& tag, const std::string& target) {
    return check_page(tag, "var TAG = " + json(tag).dump() + ", TARGET = " + json(target).dump() +
                               ", SAME_ORIGIN_PAGE = " + json(start).dump() + ";\n" +
                               both_to_one_address);
  };

  // A cabinet page: the window gets there.
  window.open(both_to("to-cabinet", service_origin + arrival));
  EXPECT_TRUE(eventually([&] {
    const auto reports = check_reports(window.service, "arrived");
    return std::ranges::any_of(reports, [](const json& r) { return r["top"] == true; });
  })) << read_file(window.errors);

  // An outside page: it goes to the desktop, and the window stays where it is.
  std::this_thread::sleep_for(hand_over_interval);
  const std::string outside = foreign_origin + "/both/target";
  const std::string page = both_to("to-outside", outside);
  window.open(page);
  ASSERT_TRUE(eventually([&] { return window.handed(outside); }));
  EXPECT_TRUE(stays(window, "to-outside", page));
}

}  // namespace
}  // namespace qv::test
