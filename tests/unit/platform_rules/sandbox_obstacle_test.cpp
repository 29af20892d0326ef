// When the engine's sandbox can start.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform_rules/sandbox_obstacle.h"

namespace qv {
namespace {

// One machine as the sandbox check sees it, with the answer expected for it.
struct SandboxCase {
  const char* name;
  SandboxFacts facts;
  std::optional<std::string> obstacle;  // what the user is told; nullopt: the sandbox starts
};

// GoogleTest finds this by argument lookup and prints the case's name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const SandboxCase& c, std::ostream* out) { *out << c.name; }

class Sandbox : public ::testing::TestWithParam<SandboxCase> {};

TEST_P(Sandbox, StartsOnlyWhereItsHelpersAreAndItsTrialRan) {
  EXPECT_EQ(sandbox_obstacle(GetParam().facts), GetParam().obstacle);
}

// A trial that came to an end, whatever its exit code; the errors are what it wrote before that.
SandboxTrial ended(int exit_code, std::string errors = "") {
  return {.answered = true, .exit_code = exit_code, .errors = std::move(errors)};
}

// The exit code of 0 must not count here: without an answer the trial has failed.
const SandboxTrial hung{.answered = false, .exit_code = 0, .errors = ""};

SandboxFacts with_trial(SandboxTrial trial) {
  return {.has_bubblewrap = true, .has_dbus_proxy = true, .trial = std::move(trial)};
}

// A missing helper is named before the trial is looked at, so both such cases carry a hung trial
// and still expect the helper's name. With both helpers there, exit code 0 is enough even if
// warnings were written. Otherwise the last line that is not blank is told, trimmed of blanks and
// carriage returns, and the exit code only when nothing was written.
INSTANTIATE_TEST_SUITE_P(
    Machines, Sandbox,
    ::testing::Values(
        SandboxCase{"usual", with_trial(ended(0)), std::nullopt},
        SandboxCase{"warned-but-ran",
                    with_trial(ended(0, "bwrap: Warning: unknown option ignored\n")), std::nullopt},
        SandboxCase{"no-bwrap",
                    {.has_dbus_proxy = true, .trial = hung},
                    "bwrap is missing or cannot be run"},
        SandboxCase{"no-proxy",
                    {.has_bubblewrap = true, .trial = hung},
                    "xdg-dbus-proxy is missing or cannot be run"},
        SandboxCase{"no-user-namespace",
                    with_trial(ended(1, "bwrap: setting up uid map: Permission denied\n")),
                    "bwrap: setting up uid map: Permission denied"},
        // bubblewrap says why it gave up last, after any warnings.
        SandboxCase{"warned-then-failed",
                    with_trial(ended(1,
                                     "bwrap: Warning: something\r\n"
                                     "  bwrap: Can't mount proc on /newroot/proc: "
                                     "Operation not permitted  \n\n")),
                    "bwrap: Can't mount proc on /newroot/proc: Operation not permitted"},
        SandboxCase{"hung", with_trial(hung), "bwrap did not answer within 3 s"},
        SandboxCase{"killed-silently", with_trial(ended(137)), "bwrap failed with exit code 137"}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so "no-bwrap"
      // becomes "no_bwrap". The names must stay unique after that change.
      std::string name = info.param.name;
      std::ranges::replace(name, '-', '_');
      return name;
    });

}  // namespace
}  // namespace qv
