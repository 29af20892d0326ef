// The arguments the program starts again with after an engine failure, as its window was.
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(RestartArguments, TheProgramStartsAgainAsItsWindowWas) {
  using Args = std::vector<std::string>;
  const struct {
    const char* name;
    Args launched;
    // Whether the window is hidden when the program restarts. This alone decides if --hidden is in
    // the result: an old one goes, even when given twice, once the window has been shown.
    bool hidden;
    Args again;
  } cases[] = {
      {"shown", {"/usr/bin/quorvane"}, false, {"/usr/bin/quorvane"}},
      {"hidden", {"/usr/bin/quorvane"}, true, {"/usr/bin/quorvane", "--hidden"}},
      {"hidden start, shown since", {"quorvane", "--hidden"}, false, {"quorvane"}},
      {"hidden start, hidden", {"quorvane", "--hidden"}, true, {"quorvane", "--hidden"}},
      {"link, shown",
       {"quorvane", "quorvane://tender/517"},
       false,
       {"quorvane", "quorvane://tender/517"}},
      {"link, hidden since", {"quorvane", "quorvane://tender/517"}, true, {"quorvane", "--hidden"}},
      {"switch twice", {"quorvane", "--hidden", "--hidden"}, false, {"quorvane"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(restart_arguments(c.launched, c.hidden), c.again);
  }
}

}  // namespace
}  // namespace qv
