// The update check and its three entry points: the page's check_update command, the tray's
// "check for updates" item and the periodic watch.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/version.h"
#include "updates/manifest.h"
#include "updates/update_info.h"
#include "updates/update_texts.h"

namespace qv {

struct ManifestCheck {
  UpdateInfo info;
  std::optional<Release> release;  // set when the manifest announces a newer version
};

// What a fetched manifest means for the running version.
ManifestCheck check_manifest(std::string_view manifest, const Semver& running);

// Checks for a newer version; with `install`, also downloads, verifies and installs it and
// restarts the program, in which case `done` is not called. Failures end up in the record's
// error. `done` may run on any thread.
void run_update_check(bool install, std::function<void(UpdateInfo)> done);

// The tray's check: a notification for every outcome, the window brought forward, and the
// banner when there is an update.
void check_from_tray();

struct WatchTiming {
  std::chrono::seconds first_check{20};
  std::chrono::seconds pause{21600};
};

// What the watch acts through.
struct WatchActions {
  std::function<void(std::chrono::seconds delay, std::function<void()> then)> wait;
  std::function<void(std::function<void(UpdateInfo)> done)> check;
  std::function<void(const Notice& notice)> notify;
  std::function<void(const std::string& script)> call_page;
};

// Checks after `first_check`, then after every `pause`, for as long as the process runs, and
// announces each newer version once (notification and banner); otherwise silent.
void update_watch(WatchActions actions, WatchTiming timing = {});
// The watch of the running program, acting on its window and desktop.
void start_update_watch();

}  // namespace qv
