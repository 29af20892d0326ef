// What the user is told about updates: the desktop notifications of the tray's check and of
// the watch, and the page call that shows the update banner.
#pragma once

#include <string>
#include <string_view>

#include "updates/update_info.h"

namespace qv {

struct Notice {
  std::string title;
  std::string body;
};

// The answer to the tray's check, for every outcome; the failure itself is not shown.
Notice tray_notice(const UpdateInfo& outcome, std::string_view running_version);
// The tray's check where the system's package manager updates the program.
Notice package_manager_notice();
// The watch's announcement of a new version.
Notice watch_notice(std::string_view version);
// Why an installed version was put back after it did not work, and what runs now.
Notice put_back_notice(std::string_view version, std::string_view failure);
// Asks the cabinet page to show its update banner; harmless on pages without the bridge.
std::string banner_call(std::string_view version);

}  // namespace qv
