// The window gets its cabinet back by itself after losing it: the engine's web process killed
// (while shown or hidden, and again and again), its network process killed, the service gone
// for a while in the middle of a session.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "harness.h"
#include "notification_server.h"
#include "service_controls.h"
#include "tray_host.h"
#include "x11_window.h"

namespace qv::test {
namespace {

using nlohmann::json;

// The processes below `root` whose program file is named `name`.
std::vector<pid_t> descendants_named(pid_t root, const std::string& name) {
  std::map<pid_t, pid_t> parent_of;
  std::map<pid_t, std::string> program_of;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string program;
    std::getline(cmdline, program, '\0');
    parent_of[std::stoi(id)] = parent;
    program_of[std::stoi(id)] = std::filesystem::path(program).filename();
  }
  std::vector<pid_t> found;
  for (const auto& [pid, program] : program_of) {
    if (program != name) continue;
    for (pid_t up = parent_of[pid]; up > 1; up = parent_of[up])
      if (up == root) {
        found.push_back(pid);
        break;
      }
  }
  return found;
}

// A server on the cabinet's port whose certificate no machine trusts: it counts the connections
// that reach it and the requests that get past the handshake.
class UntrustedTlsServer {
 public:
  UntrustedTlsServer() {
    GError* error = nullptr;
    certificate_ = g_tls_certificate_new_from_file(QV_TEST_TLS_PEM, &error);
    if (!certificate_) throw std::runtime_error(error->message);
    listener_ = g_socket_listener_new();
    if (!g_socket_listener_add_inet_port(listener_, service_port, nullptr, &error))
      throw std::runtime_error(error->message);
    thread_ = std::thread([this] { serve(); });
  }
  ~UntrustedTlsServer() {
    g_cancellable_cancel(cancel_);
    thread_.join();
    g_socket_listener_close(listener_);
    g_object_unref(listener_);
    g_object_unref(certificate_);
    g_object_unref(cancel_);
  }
  int connections() const { return connections_.load(); }
  int requests() const { return requests_.load(); }

 private:
  void serve() {
    while (GSocketConnection* connection =
               g_socket_listener_accept(listener_, nullptr, cancel_, nullptr)) {
      ++connections_;
      GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(connection), certificate_, nullptr);
      if (tls && g_tls_connection_handshake(G_TLS_CONNECTION(tls), cancel_, nullptr)) {
        char buffer[512];
        if (g_input_stream_read(g_io_stream_get_input_stream(tls), buffer, sizeof buffer, cancel_,
                                nullptr) > 0)
          ++requests_;
      }
      if (tls) g_object_unref(tls);
      g_object_unref(connection);
    }
  }

  GTlsCertificate* certificate_ = nullptr;
  GSocketListener* listener_ = nullptr;
  GCancellable* cancel_ = g_cancellable_new();
  std::atomic<int> connections_{0}, requests_{0};
  std::thread thread_;
};

class Recovery : public ::testing::Test {
 protected:
  void start(std::vector<std::string> args = {}) {
    sign_in_next_visitor();
    program.emplace(home, std::move(args));
    ASSERT_TRUE(tray.wait_for_item(deadline_in(std::chrono::seconds(20))));
    ASSERT_TRUE(eventually([&] { return !page_loads(*service).empty(); }));
  }

  void open(const std::string& cabinet_path) {
    EXPECT_EQ(Program::launch_again(home, {link_to(cabinet_path)}), 0);
  }

  bool shows(const std::string& page) {
    const auto loads = page_loads(*service);
    return !loads.empty() && loads.back().page == page;
  }

  // Kills the engine's processes of that name under the program; the pids it killed.
  std::vector<pid_t> kill_engine(const std::string& name) {
    std::vector<pid_t> pids;
    EXPECT_TRUE(eventually([&] {
      pids = descendants_named(program->process().pid(), name);
      return !pids.empty();
    }));
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    return pids;
  }
  std::vector<pid_t> kill_web_process() { return kill_engine("WebKitWebProcess"); }

  std::optional<std::uint32_t> background() {
    const auto windows = visible_windows_named(display_name);
    if (windows.empty()) return std::nullopt;
    return window_pixel(windows.front(), 5, 5);
  }

  NotificationServer notifications;
  TrayHost tray;
  TempHome home;
  std::optional<DemoService> service{std::in_place, home.path() / "service.log"};
  std::optional<Program> program;
};

TEST_F(Recovery, AKilledWebProcessGivesBackTheShownPageAndItsFeed) {
  start();
  open("/tenders/517?tab=docs");
  ASSERT_TRUE(eventually([&] { return shows("/tenders/517?tab=docs"); }));
  ASSERT_TRUE(eventually([&] { return !feed_queries(*service).empty(); }));
  const size_t loads = page_loads(*service).size();
  const size_t polls = feed_queries(*service).size();
  const size_t probes = service->count("/healthz");

  const auto killed = kill_web_process();
  EXPECT_TRUE(eventually([&] { return page_loads(*service).size() > loads; }));
  EXPECT_TRUE(shows("/tenders/517?tab=docs"));
  // Back through the start page, which probed the service first.
  EXPECT_GT(service->count("/healthz"), probes);
  EXPECT_TRUE(eventually([&] { return feed_queries(*service).size() > polls; }));
  const auto now = descendants_named(program->process().pid(), "WebKitWebProcess");
  ASSERT_FALSE(now.empty());
  for (pid_t pid : killed) EXPECT_EQ(std::count(now.begin(), now.end(), pid), 0);
  EXPECT_TRUE(program->process().running());
}

TEST_F(Recovery, AHiddenProgramStillDeliversTheFeedAfterItsWebProcessIsKilled) {
  hold_feed_polls(std::chrono::seconds(60));
  start({"--hidden"});
  ASSERT_TRUE(eventually([] { return service_state()["waiting_polls"] == 1; }));
  const size_t loads = page_loads(*service).size();

  kill_web_process();
  // The cabinet page comes back and polls again. The dead page's poll is still held by the
  // service, so two wait. A page that never got a cursor asks only for events newer than its
  // poll, so the event is added once the new poll waits.
  ASSERT_TRUE(eventually([&] { return page_loads(*service).size() > loads; }));
  ASSERT_TRUE(eventually([] { return service_state()["waiting_polls"] == 2; }));
  add_feed_events(json::parse(R"([{"title": "Тендер після збою", "body": "Папір",
                                   "url": "/tenders/9"}])"));
  ASSERT_TRUE(eventually([&] { return notifications.received().size() == 1; }));
  EXPECT_EQ(notifications.received().front().summary, "Тендер після збою");
  EXPECT_TRUE(visible_windows_named(display_name).empty());
}

TEST_F(Recovery, AWebProcessThatKeepsDyingWaitsOnTheOfflineCountdown) {
  start();
  // The first two deaths reload at once, through the start page's probe.
  for (int i = 0; i < 2; ++i) {
    const size_t loads = page_loads(*service).size();
    kill_web_process();
    ASSERT_TRUE(eventually([&] { return page_loads(*service).size() > loads; })) << i;
  }
  // The third within a minute: the start page waits out its countdown before it probes.
  const size_t loads = page_loads(*service).size();
  const size_t probes = service->count("/healthz");
  kill_web_process();
  const auto killed_at = Clock::now();
  ASSERT_TRUE(eventually([&] { return service->count("/healthz") > probes; }, 40s));
  EXPECT_GE(Clock::now() - killed_at, 10s);
  EXPECT_TRUE(eventually([&] { return page_loads(*service).size() > loads; }));
  EXPECT_TRUE(shows("/tenders"));
}

TEST_F(Recovery, AKilledNetworkProcessIsReplacedForTheNextPageAndPoll) {
  start();
  ASSERT_TRUE(eventually([&] { return !feed_queries(*service).empty(); }));
  const size_t polls = feed_queries(*service).size();
  kill_engine("WebKitNetworkProcess");
  // The session cookie lived only in the dead process's memory, as browser-session cookies do.
  sign_in_next_visitor();
  open("/funnel");
  EXPECT_TRUE(eventually([&] { return shows("/funnel"); }));
  EXPECT_TRUE(eventually([&] { return feed_queries(*service).size() > polls; }));
  EXPECT_FALSE(descendants_named(program->process().pid(), "WebKitNetworkProcess").empty());
}

TEST_F(Recovery, AnOutageMidSessionShowsTheOfflinePageUntilTheLinkOpensByItself) {
  start();
  ASSERT_TRUE(eventually([&] { return shows("/tenders"); }));
  const std::uint32_t start_page_background = 0xf4f6fa;
  service.reset();
  open("/tenders/42");
  // Our own offline page, never the engine's error page; it keeps probing the service.
  {
    DeadService dead;
    EXPECT_TRUE(eventually([&] { return background() == start_page_background; }));
    EXPECT_TRUE(eventually([&] { return dead.connections() >= 1; }, 30s));
    EXPECT_EQ(background(), start_page_background);
  }
  service.emplace(home.path() / "service-again.log");
  sign_in_next_visitor();
  EXPECT_TRUE(eventually([&] { return shows("/tenders/42"); }, 40s));
  EXPECT_TRUE(eventually([&] { return !feed_queries(*service).empty(); }));
}

TEST_F(Recovery, AnUntrustedCertificateOnTheServiceHostIsNeverPassedAndRetriedLikeAnOutage) {
  start();
  // A cabinet page that goes to the service host over https once the window is hidden.
  const std::string secure = "https://127.0.0.1:" + std::to_string(service_port) + "/tenders/7";
  open(check_page("tls",
                  "window.addEventListener(\"load\", function () {\n"
                  "  document.addEventListener(\"visibilitychange\", function () {\n"
                  "    if (document.visibilityState === \"hidden\") location.href = " +
                      json(secure).dump() +
                      ";\n"
                      "  });\n"
                      "  qvTest.report(\"tls\", true);\n"
                      "});\n"));
  ASSERT_TRUE(wait_for_check(*service, "tls"));
  service.reset();
  UntrustedTlsServer server;
  const auto windows = visible_windows_named(display_name);
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_TRUE(request_window_close(windows.front()));
  ASSERT_TRUE(eventually([&] { return server.connections() >= 1; }));
  EXPECT_EQ(Program::launch_again(home), 0);
  EXPECT_TRUE(eventually([&] { return background() == 0xf4f6fa; }));
  EXPECT_EQ(server.requests(), 0);
}

}  // namespace
}  // namespace qv::test
