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
  // The next cabinet page requested without a session signs in by itself, as a browser
  // that remembers the user does; lets a test start the program already signed in.
  void sign_in_next_visitor();
  bool take_next_visitor();

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> tokens_;
  bool sign_in_next_ = false;
};

// 128 random bits as 32 lowercase hex digits.
std::string random_hex_token();

}  // namespace qv::demo
