// The network comes back after an outage: the desktop's network monitor sees a default route
// appear, and the cabinet's feed asks for what it missed within seconds, not a minute later.
// Runs in a network namespace of its own (with-own-network.sh), where the test makes the route.
#include <gtest/gtest.h>

#include "harness.h"
#include "service_controls.h"

namespace qv::test {
namespace {

TEST(NetworkReturn, TheFeedCatchesUpOnceTheNetworkIsBack) {
  TempHome home;
  DemoService service{home.path() / "service.log"};
  sign_in_next_visitor();
  // Only loopback: the monitor says there is no network, and the page polls all the same.
  Program program(home);
  ASSERT_TRUE(eventually([&] { return !feed_queries(service).empty(); }));
  const size_t polls = feed_queries(service).size();

  // A pair of virtual links: the machines this runs on need not have the dummy link's module.
  ASSERT_EQ(run_tool({"ip", "link", "add", "qv-test0", "type", "veth", "peer", "name", "qv-test1"}),
            0);
  for (const char* link : {"qv-test0", "qv-test1"})
    ASSERT_EQ(run_tool({"ip", "link", "set", link, "up"}), 0);
  ASSERT_EQ(run_tool({"ip", "route", "add", "default", "dev", "qv-test0"}), 0);
  // Regular polls come a minute apart: one within a few seconds is the catching up.
  EXPECT_TRUE(eventually([&] { return feed_queries(service).size() > polls; }, 5s));
}

}  // namespace
}  // namespace qv::test
