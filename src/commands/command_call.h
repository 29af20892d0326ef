// One page call of a host command, and the way its answer goes back to the page.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace qv {

// Answers one page call exactly once, from any thread.
class CommandReply {
 public:
  virtual ~CommandReply() = default;
  virtual void resolve(const nlohmann::ordered_json& value) = 0;
  virtual void reject(const std::string& error) = 0;
};

struct CommandCall {
  std::string name;
  nlohmann::json args;
  std::string window_label;
};

}  // namespace qv
