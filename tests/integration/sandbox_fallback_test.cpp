// Where bubblewrap is installed but cannot make the sandbox (user namespaces refused to programs
// without an AppArmor profile, hardened kernels) or never answers, the program still starts,
// shows the cabinet without the sandbox, says why once, and keeps running.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "harness.h"
#include "service_controls.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

struct StandIn {
  const char* name;
  const char* script;         // what runs as /usr/bin/bwrap
  const char* said;           // the program's standard error
  bool leaves_child = false;  // it started a child and wrote its pid to $HOME/sleeper.pid
};

void PrintTo(const StandIn& s, std::ostream* out) { *out << s.name; }

const StandIn stand_ins[] = {
    {"refused-user-namespace",
     "#!/bin/sh\necho 'bwrap: setting up uid map: Permission denied' >&2\nexit 1\n",
     "quorvane: web pages run without the sandbox: bwrap: setting up uid map: Permission denied\n"},
    // Its shell waits for a child of its own, which must not outlive the trial either.
    {"hangs", "#!/bin/sh\nsleep 100000 &\necho $! >\"$HOME/sleeper.pid\"\nwait\n",
     "quorvane: web pages run without the sandbox: bwrap did not answer within 3 s\n", true},
};

bool shows_page(const DemoService& service, const std::string& path) {
  const auto loads = page_loads(service);
  return std::ranges::any_of(loads, [&](const PageLoad& l) { return l.page.starts_with(path); });
}

// Running, not a zombie nobody reaped.
bool alive(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t after_name = stat.rfind(") ");
  return after_name != std::string::npos && stat[after_name + 2] != 'Z';
}

class SandboxFallback : public ::testing::TestWithParam<StandIn> {};

TEST_P(SandboxFallback, TheCabinetShowsAndTheProgramSaysWhyOnce) {
  if (geteuid() != 0)
    GTEST_SKIP() << "a stand-in over /usr/bin/bwrap in a mount namespace needs root";
  TempHome home;
  DemoService service{home.path() / "service.log"};
  const fs::path bwrap = home.path() / "stand-in/bwrap";
  write_file(bwrap, GetParam().script);
  fs::permissions(bwrap, fs::perms(0755));
  const fs::path errors = home.path() / "stderr.txt";
  // Only this program's private mount namespace sees the stand-in.
  Process program({"/usr/bin/unshare", "--mount", "--propagation", "private", "sh", "-c",
                   "mount --bind \"$0\" /usr/bin/bwrap && exec \"$1\" 2>\"$2\"", bwrap.string(),
                   program_path().string(), errors.string()},
                  home.environment());

  ASSERT_TRUE(eventually([&] { return shows_page(service, "/tenders"); }, 60s))
      << read_file(errors);
  // Still running and still showing pages: a link from a second launch opens its page.
  EXPECT_EQ(Program::launch_again(home, {link_to("/funnel")}), 0);
  EXPECT_TRUE(eventually([&] { return shows_page(service, "/funnel"); }, 30s));
  EXPECT_TRUE(program.running());
  EXPECT_EQ(read_file(errors), GetParam().said);
  if (GetParam().leaves_child) {
    const std::string sleeper = read_file(home.path() / "sleeper.pid");
    ASSERT_FALSE(sleeper.empty());
    EXPECT_TRUE(eventually([&] { return !alive(std::stoi(sleeper)); }));
  }
}

INSTANTIATE_TEST_SUITE_P(Bubblewraps, SandboxFallback, ::testing::ValuesIn(stand_ins),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::ranges::replace(name, '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace qv::test
