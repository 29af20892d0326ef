// A working day that ends without a quit: the display goes away, the power goes, the lid
// closes. What the user did to the window must be there at the next start, and after sleep the
// cabinet's feed catches up at once. Sleep is announced by a stand-in for logind on a system
// bus of the test's own.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <mutex>

#include <gio/gunixfdlist.h>

#include "bus_service.h"
#include "harness.h"
#include "service_controls.h"

namespace qv::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A display of the test's own, which the test can take away as a log-out does.
class OwnDisplay {
 public:
  explicit OwnDisplay(const fs::path& folder) {
    const fs::path number_file = folder / "display-number";
    server_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset",
                                 "-screen", "0", "1600x1000x24"},
        std::map<std::string, std::string>{}, number_file);
    const bool ready = eventually([&] {
      std::ifstream in(number_file);
      return static_cast<bool>(in >> number_);
    });
    if (!ready) throw std::runtime_error("the test's own Xvfb did not start");
  }
  std::string name() const { return ":" + std::to_string(number_); }
  void take_away() { server_->terminate(); }

  // xdotool on this display.
  int tool(std::vector<std::string> args, std::string* output = nullptr) const {
    args.insert(args.begin(), {"env", "DISPLAY=" + name(), "xdotool"});
    return run_tool(args, output);
  }
  std::optional<std::string> program_window() const {
    std::string output;
    tool({"search", "--onlyvisible", "--name", "^" + display_name + "$"}, &output);
    const std::string id = output.substr(0, output.find('\n'));
    if (id.empty()) return std::nullopt;
    return id;
  }

 private:
  std::unique_ptr<Process> server_;
  int number_ = -1;
};

json main_window_state(const TempHome& home) {
  const json doc =
      json::parse(read_file(home.app_config_dir() / "window-state.json"), nullptr, false);
  return doc.is_object() && doc.contains("main") ? doc["main"] : json::object();
}

bool state_is(const json& state, int width, int height, int x, int y, double zoom) {
  return state.value("width", 0) == width && state.value("height", 0) == height &&
         state.value("x", -1) == x && state.value("y", -1) == y && state.value("zoom", 0.0) == zoom;
}

// The program ends in any of the ways a day ends without a quit; the window comes back as the
// user left it, which the program wrote down on its own a moment after the change.
TEST(SessionEnd, TheWindowComesBackAsLeftHoweverTheDayEnded) {
  struct Ending {
    const char* name;
    std::function<void(OwnDisplay&, Process&)> end;
  };
  const Ending endings[] = {
      {"the display went away", [](OwnDisplay& display, Process&) { display.take_away(); }},
      {"the power went", [](OwnDisplay&, Process& program) { kill(program.pid(), SIGKILL); }},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    TempHome home;
    DemoService service{home.path() / "service.log"};
    OwnDisplay display(home.path());
    auto environment = home.environment();
    environment["DISPLAY"] = display.name();
    Process program({program_path().string()}, environment);
    std::optional<std::string> window;
    ASSERT_TRUE(eventually([&] { return (window = display.program_window()).has_value(); }));
    ASSERT_TRUE(eventually([&] { return !page_loads(service).empty(); }));

    display.tool({"windowsize", "--sync", *window, "1013", "677"});
    display.tool({"windowmove", "--sync", *window, "211", "133"});
    display.tool({"windowfocus", "--sync", *window});
    display.tool({"key", "--window", *window, "ctrl+plus", "ctrl+plus"});
    EXPECT_TRUE(eventually([&] {
      return state_is(main_window_state(home), 1013, 677, 211, 133, 1.25);
    })) << main_window_state(home).dump();

    ending.end(display, program);
    EXPECT_TRUE(program.wait_exit(20s).has_value());

    Program again(home);
    std::vector<std::string> shown;
    ASSERT_TRUE(eventually([&] { return !(shown = visible_windows_named(display_name)).empty(); }));
    EXPECT_TRUE(eventually([&] { return window_geometry(shown.front()) == "1013x677+211+133"; }))
        << window_geometry(shown.front()).value_or("no geometry");
    EXPECT_EQ(main_window_state(home).value("zoom", 0.0), 1.25);
  }
}

// The desktop's session manager as GTK speaks to it: a client registers, and the end of the
// session reaches the client's own object.
class FakeSessionManager {
 public:
  FakeSessionManager()
      : service_("org.gnome.SessionManager", "/org/gnome/SessionManager", interface_xml,
                 [this](const std::string& method, GVariant*, GDBusMethodInvocation* invocation) {
                   if (method == "RegisterClient") {
                     registered_ = true;
                     g_dbus_method_invocation_return_value(invocation,
                                                           g_variant_new("(o)", client_path));
                   } else if (method == "UnregisterClient") {
                     g_dbus_method_invocation_return_value(invocation, nullptr);
                   } else {
                     g_dbus_method_invocation_return_dbus_error(
                         invocation, "org.freedesktop.DBus.Error.Failed", "not here");
                   }
                 }) {}

  bool registered() const { return registered_; }
  void end_session() {
    service_.emit_from(client_path, "org.gnome.SessionManager.ClientPrivate", "EndSession",
                       g_variant_new("(u)", 0u));
  }

 private:
  static constexpr const char* client_path = "/org/gnome/SessionManager/Client1";
  static constexpr const char* interface_xml = R"(<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <method name="UnregisterClient"><arg type="o" direction="in"/></method>
  </interface>
</node>)";

  std::atomic<bool> registered_{false};
  BusService service_;
};

TEST(SessionEnd, TheSessionManagersEndKeepsAChangeMadeAMomentBefore) {
  FakeSessionManager session;
  TempHome home;
  DemoService service{home.path() / "service.log"};
  Program program(home);
  std::vector<std::string> shown;
  ASSERT_TRUE(eventually([&] { return !(shown = visible_windows_named(display_name)).empty(); }));
  ASSERT_TRUE(eventually([&] { return session.registered(); }));

  run_tool({"xdotool", "windowsize", "--sync", shown.front(), "1017", "701"});
  session.end_session();
  EXPECT_EQ(program.process().wait_exit(20s), 0);
  EXPECT_EQ(main_window_state(home).value("width", 0), 1017) << main_window_state(home).dump();
}

// A system bus of the test's own, for stand-ins of the machine's services.
class PrivateSystemBus {
 public:
  explicit PrivateSystemBus(const fs::path& folder) {
    const fs::path address_file = folder / "system-bus-address";
    daemon_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" QV_TEST_SYSTEM_BUS_CONFIG,
                                 "--nofork", "--print-address=1"},
        std::map<std::string, std::string>{}, address_file);
    const bool ready = eventually([&] {
      std::ifstream in(address_file);
      return std::getline(in, address_) && !address_.empty();
    });
    if (!ready) throw std::runtime_error("the test's system bus did not start");
  }
  const std::string& address() const { return address_; }

 private:
  std::unique_ptr<Process> daemon_;
  std::string address_;
};

// logind's manager as far as the program uses it: delay inhibitors and the two signals. Each
// inhibitor is one end of a socket pair, so the test sees when the program lets go of it.
class FakeLogind {
 public:
  explicit FakeLogind(const std::string& bus_address)
      : service_(
            "org.freedesktop.login1", "/org/freedesktop/login1", interface_xml,
            [this](const std::string& method, GVariant* parameters,
                   GDBusMethodInvocation* invocation) { answer(method, parameters, invocation); },
            bus_address) {}
  ~FakeLogind() {
    for (const int fd : held_) close(fd);
  }

  void announce(const char* signal, bool going) {
    service_.emit(signal, g_variant_new("(b)", going));
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Whether the program has closed every inhibitor it was given.
  bool all_released() const {
    std::lock_guard lock(mutex_);
    return std::all_of(held_.begin(), held_.end(), closed_by_program);
  }
  // Whether it holds the latest one it was given.
  bool holds_latest() const {
    std::lock_guard lock(mutex_);
    return !held_.empty() && !closed_by_program(held_.back());
  }

 private:
  static constexpr const char* interface_xml = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="h" direction="out"/>
    </method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
    <signal name="PrepareForShutdown"><arg type="b"/></signal>
  </interface>
</node>)";

  // The test's end reads the end of the stream once the program's end is closed.
  static bool closed_by_program(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLIN));
  }

  void answer(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (method != "Inhibit") {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "not here");
      return;
    }
    const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
    int ends[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::string(what) + " " + mode);
      held_.push_back(ends[0]);
    }
    GUnixFDList* fds = g_unix_fd_list_new();
    const int index = g_unix_fd_list_append(fds, ends[1], nullptr);
    close(ends[1]);
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index),
                                                            fds);
    g_object_unref(fds);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> held_;
  BusService service_;
};

class WithSystemServices : public ::testing::Test {
 protected:
  WithSystemServices() { sign_in_next_visitor(); }

  void start() {
    auto environment = home.environment();
    environment["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus.address();
    program =
        std::make_unique<Process>(std::vector<std::string>{program_path().string()}, environment);
    ASSERT_TRUE(eventually([&] { return !feed_queries(service).empty(); }));
    ASSERT_TRUE(eventually([&] { return !visible_windows_named(display_name).empty(); }));
  }

  // Regular polls come a minute apart: one within a few seconds is the catching up.
  ::testing::AssertionResult polls_within_seconds(size_t polls_before) {
    if (eventually([&] { return feed_queries(service).size() > polls_before; }, 5s))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no feed poll within 5 s";
  }

  TempHome home;
  DemoService service{home.path() / "service.log"};
  PrivateSystemBus system_bus{home.path()};
  std::unique_ptr<Process> program;
};

TEST_F(WithSystemServices, SleepWaitsForTheWindowStateAndWakingCatchesUpWithTheFeed) {
  FakeLogind logind(system_bus.address());
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(eventually([&] { return logind.holds_latest(); }));
  EXPECT_EQ(logind.requests(), std::vector<std::string>{"sleep:shutdown delay"});

  const std::string window = visible_windows_named(display_name).front();
  run_tool({"xdotool", "windowsize", "--sync", window, "1111", "707"});
  logind.announce("PrepareForSleep", true);
  // The moment the program lets the machine sleep, the change is on disk.
  ASSERT_TRUE(eventually([&] { return logind.all_released(); }));
  EXPECT_EQ(main_window_state(home).value("width", 0), 1111) << main_window_state(home).dump();

  const size_t polls = feed_queries(service).size();
  logind.announce("PrepareForSleep", false);
  EXPECT_TRUE(polls_within_seconds(polls));
  EXPECT_TRUE(eventually([&] { return logind.holds_latest(); }));
  EXPECT_EQ(logind.requests().size(), 2u);
}

}  // namespace
}  // namespace qv::test
