// What a test sets up in the service beforehand: canned answers for the next requests to a
// path, and scripts for its check pages.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qv::demo {

struct CannedAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::string location;  // set: a redirect there
};

// Request handlers run on several threads, so every call is locked.
class TestControls {
 public:
  // Queued per path; each request to the path takes the oldest one.
  void queue_answer(const std::string& path, CannedAnswer answer);
  std::optional<CannedAnswer> take_answer(const std::string& path);

  void store_script(const std::string& name, std::string text);
  std::optional<std::string> script(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<CannedAnswer>> answers_;
  std::map<std::string, std::string> scripts_;
};

}  // namespace qv::demo
