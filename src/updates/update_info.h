// The outcome of one update check, which is also the answer of the check_update command.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace qv {

struct UpdateInfo {
  bool available = false;
  std::string version;  // the announced version when available
  std::string notes;    // the announced release notes when available and present
  std::string error;    // why the check or the installation failed
};

// Fields in this order: available, version, notes, error.
nlohmann::ordered_json to_json(const UpdateInfo& info);

}  // namespace qv
