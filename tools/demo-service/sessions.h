// In-memory sign-in sessions of the fake cabinet; they end with the process.
#pragma once

#include <mutex>
#include <string>
#include <unordered_set>

namespace qv::demo {

struct NewSession {
  std::string token;  // value of the qv_session cookie
  std::string csrf;   // value of the qv_csrf cookie
};

// Request handlers run on several threads, so every call is locked.
class SessionStore {
 public:
  NewSession open();
  bool contains(const std::string& token) const;
  void close(const std::string& token);

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> tokens_;
};

// 128 random bits as 32 lowercase hex digits.
std::string random_hex_token();

}  // namespace qv::demo
