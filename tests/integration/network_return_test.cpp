// The network comes back after an outage: the desktop's network monitor sees a default route
// appear, and the cabinet's feed asks for what it missed, and the offline view tries the service
// again, within seconds, not a minute or a countdown later.
// Runs in a network namespace of its own (with-own-network.sh), where the test makes the route.
#include <gtest/gtest.h>

#include "harness.h"
#include "service_controls.h"

namespace qv::test {
namespace {

// A default route appears, over a pair of virtual links: the machines this runs on need not have
// the dummy link's module. Until then only loopback is up, and the monitor says there is no
// network.
void bring_the_network_back() {
  ASSERT_EQ(run_tool({"ip", "link", "add", "qv-test0", "type", "veth", "peer", "name", "qv-test1"}),
            0);
  for (const char* link : {"qv-test0", "qv-test1"})
    ASSERT_EQ(run_tool({"ip", "link", "set", link, "up"}), 0);
  ASSERT_EQ(run_tool({"ip", "route", "add", "default", "dev", "qv-test0"}), 0);
}

// Each test starts without a network: its links (and their route) go with the first.
class NetworkReturn : public ::testing::Test {
 protected:
  NetworkReturn() { run_tool({"ip", "link", "del", "qv-test0"}); }
};

TEST_F(NetworkReturn, TheFeedCatchesUpOnceTheNetworkIsBack) {
  TempHome home;
  DemoService service{home.path() / "service.log"};
  sign_in_next_visitor();
  // The monitor's "no network" stops nothing: the page polls all the same.
  Program program(home);
  ASSERT_TRUE(eventually([&] { return !feed_queries(service).empty(); }));
  const size_t polls = feed_queries(service).size();

  ASSERT_NO_FATAL_FAILURE(bring_the_network_back());
  // Regular polls come a minute apart: one within a few seconds is the catching up.
  EXPECT_TRUE(eventually([&] { return feed_queries(service).size() > polls; }, 5s));
}

TEST_F(NetworkReturn, TheOfflineViewRetriesOnceTheNetworkIsBack) {
  TempHome home;
  DeadService service;
  Program program(home);
  ASSERT_TRUE(eventually([&] { return service.connections() > 0; }));
  // The probe failed and the view counts down its 15 s; the retry comes well before.
  ASSERT_TRUE(eventually([&] { return !visible_windows_named(display_name).empty(); }));
  const int probes = service.connections();

  ASSERT_NO_FATAL_FAILURE(bring_the_network_back());
  EXPECT_TRUE(eventually([&] { return service.connections() > probes; }, 5s));
}

}  // namespace
}  // namespace qv::test
