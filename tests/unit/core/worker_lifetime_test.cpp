// Worker tasks are never waited for, so one may still read the configuration while the process
// exits and destroys its static objects. The configuration must outlive that destruction.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/config.h"

namespace qv {
namespace {

// Runs after the exit has destroyed every static object made after it was registered, just as
// a task still running then would.
void read_configuration_as_a_late_task() {
  const bool intact = config().identity.app_id == materialize_config().identity.app_id &&
                      service_base_url().href() == config().service_base_url + "/";
  std::_Exit(intact ? 0 : 2);
}

TEST(WorkerLifetime, TheConfigurationOutlivesTheExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing made before
  EXPECT_EXIT(
      {
        std::atexit(read_configuration_as_a_late_task);
        config();
        service_base_url();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qv
