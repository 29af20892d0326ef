/*
 * Reduces a request to the logged fields, formats them as one JSON line and writes it out under a
 * lock.
 */
#include "demo-service/request_log.h"

#include <nlohmann/json.hpp>

namespace qv::demo {

LoggedRequest describe_request(int port, const httplib::Request& request) {
  // The target keeps the encoding the client used; request.path is already decoded.
  const std::string& target = request.target.empty() ? request.path : request.target;
  // /tenders?paid=1 splits into /tenders and paid=1; without a question mark substr(0, npos) keeps
  // the whole target as the path.
  const size_t question = target.find('?');
  return {port,
          request.method,
          target.substr(0, question),
          question == std::string::npos ? std::string() : target.substr(question + 1),
          request.get_header_value("User-Agent"),
          request.get_header_value("Cookie")};
}

std::string format_log_line(const LoggedRequest& request) {
  nlohmann::ordered_json line;
  line["port"] = request.port;
  line["method"] = request.method;
  line["path"] = request.path;
  line["query"] = request.query;
  line["ua"] = request.user_agent;
  line["cookie"] = request.cookie;
  // An indent of -1 keeps the JSON on one line.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void RequestLog::record(const LoggedRequest& request) {
  // Formatted before locking, so threads wait only for the write itself.
  const std::string line = format_log_line(request);
  const std::lock_guard lock(mutex_);
  out_ << line << '\n' << std::flush;
}

}  // namespace qv::demo
