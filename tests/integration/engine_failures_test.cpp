// Web processes that end as they start (a broken sandbox, library, extension or driver) end
// neither the program nor start a loop: its supervisor starts it again, without the sandbox, and
// it then waits longer and longer between web processes, until a page shows again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "accessible_ui.h"
#include "harness.h"
#include "service_controls.h"
#include "tray_host.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// The lines of a file, only those that begin with `start`.
std::vector<std::string> lines_of(const fs::path& file, const std::string& start = "") {
  std::vector<std::string> lines;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(start)) lines.push_back(line);
  return lines;
}

size_t count_starting(const std::vector<std::string>& lines, const std::string& start) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.starts_with(start); });
}

bool named(pid_t pid, const std::string& name) {
  return read_file("/proc/" + std::to_string(pid) + "/comm").starts_with(name);
}

// Below the supervisor runs one program, and below that program its own web and network
// processes: nothing else is left of a program that ended.
bool one_program_with_its_engine(pid_t supervisor) {
  const auto program = supervised_program(supervisor);
  if (!program) return false;
  const auto its_own = descendants(*program);
  const auto engine = [&](const char* name) {
    return std::any_of(its_own.begin(), its_own.end(), [&](pid_t pid) { return named(pid, name); });
  };
  return descendants(supervisor).size() == its_own.size() + 1 && engine("WebKitWebProces") &&
         engine("WebKitNetworkPr");
}

const std::string restart_line =
    "quorvane: a web process ended as it started (1 in a row), starting the program again: "
    "readPIDFromPeer: Unexpected short read from PID socket.";
const std::string without_sandbox =
    "quorvane: web pages run without the sandbox: a web process ended as it started";
const std::string waiting = "quorvane: web processes keep ending as they start ";
const std::string reset = "quorvane: a page shows again; web processes start at once again";

class DyingWebProcesses : public ::testing::Test {
 protected:
  DyingWebProcesses() {
    // The cache folder is one the engine's sandbox shows to web processes.
    fs::copy_file(QV_DYING_WEB_PROCESS_LIBRARY, library);
    write_file(marker, "");
  }

  // The program with the library preloaded, its standard error into a file; `prefix` runs it.
  void start(std::vector<std::string> prefix, std::vector<std::string> args = {}) {
    std::vector<std::string> argv = std::move(prefix);
    const std::vector<std::string> with_errors = {
        "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$QV_TEST_ERRORS\"", program_path().string()};
    argv.insert(argv.end(), with_errors.begin(), with_errors.end());
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = home.environment();
    for (const auto& [key, value] : accessible_environment()) env[key] = value;
    env["LD_PRELOAD"] = library.string();
    env["QV_TEST_WEB_PROCESS_LOG"] = starts_file.string();
    env["QV_TEST_WEB_PROCESS_KILL_MARKER"] = marker.string();
    env["QV_TEST_PROGRAM_DESCRIPTORS"] = descriptors_file.string();
    env["QV_TEST_ERRORS"] = errors_file.string();
    sign_in_next_visitor();
    program.emplace(std::move(argv), std::move(env));
  }

  std::vector<std::string> starts() const { return lines_of(starts_file); }
  // What the program itself said.
  std::vector<std::string> errors() const { return lines_of(errors_file, "quorvane: "); }

  TempHome home;
  const fs::path library = home.path() / ".cache/dying-web-process.so";
  const fs::path marker = home.path() / ".cache/web-processes-die";
  const fs::path starts_file = home.path() / ".cache/web-process-starts.txt";
  const fs::path descriptors_file = home.path() / "program-descriptors.txt";
  const fs::path errors_file = home.path() / "stderr.txt";
  DemoService service{home.path() / "service.log"};
  std::optional<Process> program;
};

TEST_F(DyingWebProcesses, WithoutTheSandboxTheProgramWaitsLongerAndLongerAndComesBack) {
  if (geteuid() != 0) GTEST_SKIP() << "hiding bwrap in a private mount namespace needs root";
  start({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
         "mount --bind /dev/null /usr/bin/bwrap && exec \"$@\"", "sh"});
  const auto started = Clock::now();
  // A minute later the program (its supervisor) still runs, after only a handful of web
  // processes.
  EXPECT_FALSE(eventually([&] { return !program->running(); }, 60s));
  ASSERT_TRUE(program->running()) << read_file(errors_file);
  const auto in_a_minute = starts();
  RecordProperty("web_processes_in_a_minute", static_cast<int>(in_a_minute.size()));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started);
  std::cout << "web processes started in " << seconds.count() << " s: " << in_a_minute.size()
            << "\n"
            << read_file(errors_file);
  EXPECT_GE(in_a_minute.size(), 3u);
  EXPECT_LE(in_a_minute.size(), 8u);
  EXPECT_EQ(count_starting(in_a_minute, "plain dies"), in_a_minute.size());
  EXPECT_TRUE(page_loads(service).empty());
  // Then it waits five minutes between web processes.
  EXPECT_TRUE(eventually(
      [&] {
        return count_starting(errors(), waiting + "(6 in a row); the next one starts in 5 min");
      },
      60s));
  const auto said = errors();
  EXPECT_EQ(said.front(),
            "quorvane: web pages run without the sandbox: bwrap is missing or cannot be run");
  EXPECT_TRUE(std::find_if(said.begin(), said.end(), [](const std::string& line) {
                return line.starts_with(restart_line);
              }) != said.end());
  // The program starts again at once twice, then waits 1 s, 5 s and 30 s.
  for (const char* step :
       {"(3 in a row); the next one starts in 1 s", "(4 in a row); the next one starts in 5 s",
        "(5 in a row); the next one starts in 30 s"})
    EXPECT_EQ(count_starting(said, waiting + step), 1u) << step;
  // Each start of the program had the descriptors the first process had, no more.
  const auto images = lines_of(descriptors_file);
  ASSERT_GE(images.size(), in_a_minute.size());
  for (const std::string& image : images) EXPECT_EQ(image, images.front());
  // The window says why it waits, to screen readers too.
  const AccessibleUi ui{"quorvane"};
  EXPECT_TRUE(eventually([&] {
    const auto shown = ui.showing();
    const auto bar = std::find_if(shown.begin(), shown.end(), [](const UiElement& e) {
      return e.role == "info bar" && e.name == "Попередження про збій переглядача вебсторінок";
    });
    return bar != shown.end() && std::any_of(bar, shown.end(), [](const UiElement& e) {
             return e.role == "label" &&
                    e.name.starts_with("Сторінки кабінету зараз не відкриваються");
           });
  })) << "the warning bar is named for screen readers";

  // Once web processes start again, a link from a second launch, which reaches the program
  // started in place, opens at once and the wait is over.
  fs::remove(marker);
  EXPECT_EQ(Program::launch_again(home, {link_to("/tenders/517")}), 0);
  EXPECT_TRUE(eventually([&] { return !page_loads(service).empty(); }));
  EXPECT_TRUE(eventually([&] { return count_starting(errors(), reset) == 1; }, 30s))
      << read_file(errors_file);
  EXPECT_TRUE(program->running());
}

TEST_F(DyingWebProcesses, AWebProcessThatCannotStartInTheSandboxGetsAPlainOneAtOnce) {
  TrayHost tray;
  start({}, {"--hidden"});
  ASSERT_TRUE(eventually([&] { return !starts().empty(); }, 30s));
  if (starts().front().starts_with("plain"))
    GTEST_SKIP() << "the engine's sandbox cannot start on this machine";
  // The first web process has decided to die; the next one lives.
  fs::remove(marker);
  ASSERT_TRUE(eventually([&] { return !page_loads(service).empty(); }, 60s))
      << read_file(errors_file);
  EXPECT_EQ(starts(), (std::vector<std::string>{"sandboxed dies", "plain lives"}));
  const auto said = errors();
  ASSERT_EQ(said.size(), 2u) << read_file(errors_file);
  EXPECT_TRUE(said[0].starts_with(restart_line)) << said[0];
  EXPECT_EQ(said[1], without_sandbox);
  EXPECT_TRUE(program->running());
  EXPECT_TRUE(eventually([&] { return one_program_with_its_engine(program->pid()); }))
      << "one supervisor, one program and its own engine, nothing of the one that ended";
  // Hidden it was, hidden it starts again; a second launch reaches it and shows the window.
  EXPECT_TRUE(visible_windows_named(display_name).empty());
  EXPECT_EQ(Program::launch_again(home), 0);
  EXPECT_TRUE(eventually([&] { return !visible_windows_named(display_name).empty(); }));
}

}  // namespace
}  // namespace qv::test
