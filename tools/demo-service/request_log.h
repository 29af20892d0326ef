// One JSON line per request received, so tests can check what the program asked for.
#pragma once

#include <httplib.h>

#include <mutex>
#include <ostream>
#include <string>

namespace qv::demo {

struct LoggedRequest {
  int port = 0;
  std::string method;
  std::string path;   // as sent, still percent-encoded
  std::string query;  // as sent, without the '?'
  std::string user_agent;
  std::string cookie;
};

LoggedRequest describe_request(int port, const httplib::Request& request);

// {"port":…,"method":…,"path":…,"query":…,"ua":…,"cookie":…} without a line break.
// Bytes that are not UTF-8 are replaced rather than rejected: the log must not lose a request.
std::string format_log_line(const LoggedRequest& request);

// Writes whole lines and flushes each one, so a reader never sees half a request.
class RequestLog {
 public:
  explicit RequestLog(std::ostream& out) : out_(out) {}
  void record(const LoggedRequest& request);

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

}  // namespace qv::demo
