/*
 * Issues random session tokens and remembers the open ones in a set, next to a one-shot flag for
 * signing in a visitor. A token passes contains() from open() until close() erases it.
 */
#include "demo-service/sessions.h"

#include <array>
#include <random>
#include <utility>

namespace qv::demo {

std::string random_hex_token() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device source;
  std::uniform_int_distribution<int> nibble(0, 15);
  std::array<char, 32> out{};
  for (char& c : out) c = kDigits[nibble(source)];
  return {out.begin(), out.end()};
}

NewSession SessionStore::open() {
  // Only the session token is stored below; the csrf value goes to the caller and cannot be looked
  // up here later.
  NewSession session{random_hex_token(), random_hex_token()};
  const std::lock_guard lock(mutex_);
  tokens_.insert(session.token);
  return session;
}

bool SessionStore::contains(const std::string& token) const {
  const std::lock_guard lock(mutex_);
  return tokens_.contains(token);
}

void SessionStore::close(const std::string& token) {
  const std::lock_guard lock(mutex_);
  tokens_.erase(token);
}

void SessionStore::sign_in_next_visitor() {
  const std::lock_guard lock(mutex_);
  sign_in_next_ = true;
}

bool SessionStore::take_next_visitor() {
  const std::lock_guard lock(mutex_);
  // Reading and clearing under one lock gives true to just one of several concurrent requests.
  return std::exchange(sign_in_next_, false);
}

}  // namespace qv::demo
