/*
 * Holds what tests prepare for later requests: a first-in, first-out queue of answers per path,
 * and scripts by name. Taking an answer consumes it, while a script can be read repeatedly.
 */
#include "demo-service/test_controls.h"

namespace qv::demo {

void TestControls::queue_answer(const std::string& path, CannedAnswer answer) {
  const std::lock_guard lock(mutex_);
  answers_[path].push_back(std::move(answer));
}

std::optional<CannedAnswer> TestControls::take_answer(const std::string& path) {
  const std::lock_guard lock(mutex_);
  const auto it = answers_.find(path);
  // A drained queue stays in the map, so a known path can still have nothing to give.
  if (it == answers_.end() || it->second.empty()) return std::nullopt;
  CannedAnswer answer = std::move(it->second.front());
  it->second.pop_front();
  return answer;
}

void TestControls::store_script(const std::string& name, std::string text) {
  const std::lock_guard lock(mutex_);
  scripts_[name] = std::move(text);
}

std::optional<std::string> TestControls::script(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto it = scripts_.find(name);
  if (it == scripts_.end()) return std::nullopt;
  // The copy is made under the lock, so a later store_script() cannot change it.
  return it->second;
}

}  // namespace qv::demo
