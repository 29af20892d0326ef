// The supervisor's loop with a stand-in for the program: each start writes down what it was
// started with, and asks to be started again a number of times before it stays or ends. The
// supervisor runs in a process of the test's own, as it would be started.
#include "app/supervisor.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eventually.h"
#include "temp_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::eventually;

// What one start of the stand-in found.
struct Start {
  int failures = 0;
  bool hidden = false;
  pid_t pid = 0, group = 0, parent = 0;
  std::string conditions;  // descriptors, file mask, signals, environment
  bool leftover_of_the_one_before = false;
  pid_t leftover = 0;
};

std::string open_descriptors() {
  std::string found;
  DIR* folder = opendir("/proc/self/fd");
  while (const dirent* entry = readdir(folder))
    if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(folder))
      found += std::string(entry->d_name) + ",";
  closedir(folder);
  return found;
}

bool blocked(int number) {
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, number);
}

bool ignored(int number) {
  struct sigaction action {};
  sigaction(number, nullptr, &action);
  return action.sa_handler == SIG_IGN;
}

// What a start inherits and must find as the process was started: one word, no spaces.
std::string conditions() {
  const mode_t mask = umask(0);
  umask(mask);
  const char* variable = std::getenv("QV_SUPERVISOR_TEST");
  return open_descriptors() + "/" + std::to_string(mask) + "/" + std::to_string(blocked(SIGUSR1)) +
         std::to_string(blocked(SIGTERM)) + std::to_string(blocked(SIGCHLD)) +
         std::to_string(ignored(SIGHUP)) + "/" + (variable ? variable : "-");
}

// Alive and no zombie.
bool runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t after_name = line.rfind(')');
  return after_name != std::string::npos && line.size() > after_name + 2 &&
         line[after_name + 2] != 'Z';
}

std::vector<Start> read_starts(const fs::path& log) {
  std::vector<Start> starts;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Start s;
    fields >> s.failures >> s.hidden >> s.pid >> s.group >> s.parent >> s.conditions >>
        s.leftover_of_the_one_before >> s.leftover;
    starts.push_back(s);
  }
  return starts;
}

void append(const fs::path& log, const std::string& line) {
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(99);
  close(fd);
}

// Asks to be started again `restarts` times, leaving a process in its group each time, then
// returns `final_status`, or stays when that is negative.
struct StandIn {
  fs::path log;
  int restarts = 0;
  int final_status = -1;

  int operator()(RestartNote& note) const {
    const std::string found = conditions();
    const auto before = read_starts(log);
    const bool leftover_runs = !before.empty() && runs(before.back().leftover);
    const bool again = note.failures < restarts;
    pid_t leftover = 0;
    if (again && (leftover = fork()) == 0) {
      pause();
      _exit(0);
    }
    std::ostringstream line;
    line << note.failures << ' ' << note.hidden << ' ' << getpid() << ' ' << getpgrp() << ' '
         << getppid() << ' ' << found << ' ' << leftover_runs << ' ' << leftover << '\n';
    append(log, line.str());
    if (again) {
      note.hidden = note.failures == 1;
      return restart_status;
    }
    if (final_status >= 0) return final_status;
    pause();
    return 0;
  }
};

class Supervisor : public ::testing::Test {
 protected:
  // Starts the supervisor in a process of its own, started as a session starts a program: with
  // a variable of its own, a file mask, a blocked signal, an ignored one and an extra
  // descriptor. Returns what that process was started with, before it opened its lock.
  std::string start(int restarts, int final_status = -1) {
    const StandIn stand_in{.log = log, .restarts = restarts, .final_status = final_status};
    const fs::path launched = folder.path() / "launcher.txt";
    launcher = fork();
    if (launcher == 0) {
      setenv("QV_SUPERVISOR_TEST", "inherited", 1);
      umask(027);
      sigset_t usr1;
      sigemptyset(&usr1);
      sigaddset(&usr1, SIGUSR1);
      sigprocmask(SIG_BLOCK, &usr1, nullptr);
      signal(SIGHUP, SIG_IGN);
      open("/dev/null", O_RDONLY);
      append(launched, conditions());
      // The supervisor's lock, which no program start may hold.
      const int lock = open((folder.path() / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
      _exit(stand_in(*run_under_supervisor(lock)));
    }
    std::string found;
    EXPECT_TRUE(eventually([&] {
      std::ifstream in(launched);
      return static_cast<bool>(std::getline(in, found));
    }));
    return found;
  }

  // The supervisor's end: its exit status, or 128 and the signal that ended it.
  std::optional<int> end() {
    int status = 0;
    if (!eventually([&] { return waitpid(launcher, &status, WNOHANG) == launcher; }))
      return std::nullopt;
    launcher = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::vector<Start> starts_once(size_t count) {
    EXPECT_TRUE(eventually([&] { return read_starts(log).size() >= count; }));
    return read_starts(log);
  }

  // A supervisor that failed its test may leave processes that keep the test's output open.
  void TearDown() override {
    if (launcher > 0) {
      kill(launcher, SIGKILL);
      waitpid(launcher, nullptr, 0);
    }
    for (const Start& s : read_starts(log))
      for (const pid_t pid : {s.pid, s.leftover})
        if (pid > 0) kill(pid, SIGKILL);
  }

  test::TempFolder folder;
  fs::path log = folder.path() / "starts.txt";
  pid_t launcher = 0;
};

TEST_F(Supervisor, StartsTheProgramAgainWithTheFailuresCountedAndWhatItWasStartedWith) {
  const std::string started_with = start(3);
  const auto starts = starts_once(4);
  ASSERT_EQ(starts.size(), 4u);
  const bool hidden_before[] = {false, false, true, false};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Start& s = starts[i];
    EXPECT_EQ(s.failures, i);
    EXPECT_EQ(s.hidden, hidden_before[i]) << "as the one before left it";
    EXPECT_EQ(s.parent, launcher);
    EXPECT_EQ(s.group, s.pid) << "a process group of its own";
    EXPECT_EQ(s.conditions, started_with);
    if (i > 0) {
      EXPECT_NE(s.pid, starts[i - 1].pid);
      EXPECT_FALSE(s.leftover_of_the_one_before) << "ended before this start";
    }
  }
  EXPECT_TRUE(started_with.ends_with("/23/1001/inherited"))
      << "mask 027, SIGUSR1 blocked, SIGHUP ignored: " << started_with;

  kill(launcher, SIGTERM);
  EXPECT_EQ(end(), 128 + SIGTERM)
      << "the program got it and ended by it, and so did the supervisor";
  EXPECT_FALSE(runs(starts.back().pid));
}

TEST_F(Supervisor, AnyOtherEndOfTheProgramEndsTheSupervisorAlike) {
  start(1, 3);
  EXPECT_EQ(end(), 3);
  EXPECT_EQ(read_starts(log).size(), 2u);
}

TEST_F(Supervisor, PassesOnTheSignalsThatAskTheProgramToEnd) {
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(number);
    std::filesystem::remove(log);
    launcher = fork();
    if (launcher == 0)
      _exit(StandIn{.log = log, .restarts = 0, .final_status = -1}(*run_under_supervisor(-1)));
    const auto starts = starts_once(1);
    kill(launcher, number);
    EXPECT_EQ(end(), 128 + number);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_FALSE(runs(starts.front().pid));
  }
}

TEST_F(Supervisor, TheProgramEndsWithTheSupervisor) {
  start(0);
  const auto starts = starts_once(1);
  ASSERT_EQ(starts.size(), 1u);
  kill(launcher, SIGKILL);
  EXPECT_EQ(end(), 128 + SIGKILL);
  EXPECT_TRUE(eventually([&] { return !runs(starts.front().pid); }));
}

}  // namespace
}  // namespace qv
