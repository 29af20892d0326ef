#include "app/supervisor.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <optional>

namespace qv {
namespace {

using namespace std::chrono_literals;

// Killed processes go at once; one stuck in the kernel does not hold up the program.
constexpr auto leftovers_deadline = 5s;
constexpr timespec leftovers_poll{.tv_sec = 0, .tv_nsec = 100'000'000};

// What the supervisor changes about itself, which each child undoes before the program runs.
struct Supervision {
  sigset_t program_mask;
  struct sigaction program_child_action;
  sigset_t awaited;  // the children's ends and the signals passed on
  pid_t supervisor = 0;
};

// A signal the program was started ignoring stays ignored, and is not passed on.
sigset_t awaited_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction action {};
    if (sigaction(number, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
      sigaddset(&set, number);
  }
  return set;
}

RestartNote* shared_note() {
  void* page =
      mmap(nullptr, sizeof(RestartNote), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : new (page) RestartNote;
}

Supervision take_charge() {
  Supervision s;
  s.supervisor = getpid();
  s.awaited = awaited_signals();
  sigprocmask(SIG_BLOCK, &s.awaited, &s.program_mask);
  // Children that end must be waited for, not left to the kernel.
  sigaction(SIGCHLD, nullptr, &s.program_child_action);
  if (s.program_child_action.sa_handler == SIG_IGN) signal(SIGCHLD, SIG_DFL);
  // The engine's processes of an old child come to the supervisor when it ends.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  return s;
}

void give_back(const Supervision& s) {
  sigaction(SIGCHLD, &s.program_child_action, nullptr);
  sigprocmask(SIG_SETMASK, &s.program_mask, nullptr);
}

// In a new child: its own process group, which the supervisor ends after it, and its end with
// the supervisor's.
void become_program(const Supervision& s, int instance_lock) {
  if (instance_lock >= 0) close(instance_lock);  // the supervisor's, which outlives the program
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != s.supervisor) raise(SIGKILL);
  give_back(s);
}

// The child's wait status once it has ended. Meanwhile the signals that ask the program to end
// go to it, and whatever else ends below the supervisor is reaped.
int wait_for_end(pid_t child, const sigset_t& awaited) {
  for (;;) {
    const int number = sigwaitinfo(&awaited, nullptr);
    if (number < 0) continue;
    if (number != SIGCHLD) {
      kill(child, number);
      continue;
    }
    std::optional<int> ended;
    int status = 0;
    for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;)
      if (pid == child) ended = status;
    if (ended) return *ended;
  }
}

// What the old child left in its process group goes, and is reaped, before the next one starts.
void end_leftovers(pid_t group) {
  kill(-group, SIGKILL);
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGCHLD);
  const auto deadline = std::chrono::steady_clock::now() + leftovers_deadline;
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-group, &status, WNOHANG);
    if (pid > 0) continue;
    if (pid < 0 || std::chrono::steady_clock::now() >= deadline) return;
    sigtimedwait(&ends, nullptr, &leftovers_poll);
  }
}

// The supervisor ends as the program did: a signal that ended the program ends it too, without
// a core dump of its own.
int end_as(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  const int number = WTERMSIG(status);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(number);
  return 128 + number;
}

}  // namespace

RestartNote* run_under_supervisor(int instance_lock) {
  RestartNote* note = shared_note();
  if (!note) return nullptr;
  const Supervision s = take_charge();
  for (;;) {
    const pid_t child = fork();
    if (child == 0) {
      become_program(s, instance_lock);
      return note;
    }
    if (child < 0) {
      // No child to run it in: the program runs here, without a supervisor.
      prctl(PR_SET_CHILD_SUBREAPER, 0);
      give_back(s);
      return nullptr;
    }
    setpgid(child, child);
    const int status = wait_for_end(child, s.awaited);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != restart_status) _exit(end_as(status));
    end_leftovers(child);
    note->failures = std::min(note->failures + 1, most_failures_counted);
  }
}

}  // namespace qv
