// Runs the real program and the demo service for integration tests, and observes them
// from outside: requests the service received, windows on the X display, files, exit codes.
// Every wait polls a condition until a deadline.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"

namespace qv::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline constexpr int service_port = QV_TEST_SERVICE_PORT;
inline constexpr int foreign_port = QV_TEST_FOREIGN_PORT;
inline const std::string service_origin = "http://127.0.0.1:" + std::to_string(service_port);
inline const std::string foreign_origin = "http://127.0.0.1:" + std::to_string(foreign_port);
inline const std::string display_name = "Кворвейн";
// Without the user's click, pages hand the desktop one address a second at most: a test that
// hands over again waits this long after it saw the last one handed.
inline constexpr auto hand_over_interval = 1s;

// A child process with its own environment; killed when the object goes.
class Process {
 public:
  Process(std::vector<std::string> argv, std::map<std::string, std::string> env,
          std::optional<std::filesystem::path> stdout_file = std::nullopt,
          std::optional<std::filesystem::path> stderr_file = std::nullopt);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Also notes the program below it when it is the program's supervisor: a signal to this pid
  // ends that program too, and a wait for this process waits for it.
  pid_t pid() const;
  // Whether it runs, or the program it runs below its supervisor still does.
  bool running();
  // The exit code, once the process has ended by itself within the timeout.
  std::optional<int> wait_exit(Clock::duration timeout = 20s);
  void terminate();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  void note_supervised() const;
  mutable std::optional<pid_t> supervised_;  // the program below it, when it is its supervisor
};

// A fresh HOME and XDG folders for one test, removed afterwards. Its desktop's default handler
// of web, mail and telephone addresses only writes down what it was given, and its file mask.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  const std::filesystem::path& path() const { return root_; }
  std::filesystem::path config_dir() const { return root_ / ".config"; }
  std::filesystem::path app_config_dir() const;
  std::map<std::string, std::string> environment() const;
  // The addresses handed to the desktop's default handler so far, oldest first.
  std::vector<std::string> handed_to_system() const;
  // Whether that handler was given this address.
  bool was_handed(const std::string& uri) const;
  // The file mask each run of that handler had, as the kernel shows it ("0022"), oldest first.
  std::vector<std::string> handler_masks() const;
  // Which of the variables the program sets for itself alone that handler was given ("NAME=value").
  std::vector<std::string> handler_own_variables() const;

 private:
  std::filesystem::path root_;
};

// The test's file mask while it lives, as a session sets it: programs the test starts inherit it.
class SessionMask {
 public:
  explicit SessionMask(mode_t mask) : previous_(::umask(mask)) {}
  ~SessionMask() { ::umask(previous_); }
  SessionMask(const SessionMask&) = delete;
  SessionMask& operator=(const SessionMask&) = delete;

 private:
  mode_t previous_;
};

// The fake cabinet on loopback.
class DemoService {
 public:
  explicit DemoService(const std::filesystem::path& log_file);
  ~DemoService();
  std::vector<nlohmann::json> requests() const;
  // The first logged request on the cabinet port matching method and path, waiting for it.
  std::optional<nlohmann::json> wait_for(const std::string& path, Clock::duration timeout = 20s,
                                         int port = service_port) const;
  size_t count(const std::string& path, int port = service_port) const;

 private:
  void start();
  std::filesystem::path log_file_;
  std::unique_ptr<Process> process_;
};

// Stands in for a service that is down: accepts connections on the cabinet port and
// closes them at once, counting them, so a test sees every failed probe.
class DeadService {
 public:
  DeadService();
  ~DeadService();
  int connections() const { return connections_.load(); }

 private:
  int listener_ = -1;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

std::filesystem::path program_path();

// The program under test, started with the test's HOME; by default the build's.
class Program {
 public:
  Program(const TempHome& home, std::vector<std::string> args = {},
          const std::filesystem::path& program = program_path());
  // A second launch of the same program (same HOME and session); returns its exit code.
  static std::optional<int> launch_again(const TempHome& home, std::vector<std::string> args = {});
  Process& process() { return *process_; }

 private:
  std::unique_ptr<Process> process_;
};

// A whole file's bytes ("" when it cannot be read), and a file written whole, folders included.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

// A link of our scheme that opens a cabinet path.
std::string link_to(const std::string& cabinet_path);
// Percent-encodes everything but ASCII letters and digits.
std::string encode_component(const std::string& text);
// The value of a query parameter, percent- and plus-decoded.
std::optional<std::string> query_value(const std::string& query, const std::string& name);
// What a test page reported with the given tag ("/__report?event=invoke&tag=…").
std::optional<nlohmann::ordered_json> wait_for_invoke_report(const DemoService& service,
                                                             const std::string& tag,
                                                             int port = service_port,
                                                             Clock::duration timeout = 20s);

// X windows of the program, through xdotool.
std::vector<std::string> visible_windows_named(const std::string& name);
std::optional<std::string> window_geometry(const std::string& window_id);  // "WxH+X+Y"
std::optional<std::string> focused_window();
int run_tool(const std::vector<std::string>& argv, std::string* output = nullptr);
// Every process below `root`, by the parent each one names in /proc/PID/stat.
std::vector<pid_t> descendants(pid_t root);
// The program itself below its supervisor, the process a test starts: the one that owns its
// windows, tray icon and single-instance name (the supervisor's fork, never a program it
// inherited); nullopt while none runs.
std::optional<pid_t> supervised_program(pid_t supervisor);

std::filesystem::path demo_service_path();
// A copy of the program file alone in a folder of the home, as an update puts it in place.
std::filesystem::path lone_program(const TempHome& home);

}  // namespace qv::test
