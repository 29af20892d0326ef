// The update check and its three entry points: the page's check_update command, the tray's
// "check for updates" item and the periodic watch.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/version.h"
#include "core/worker_pool.h"
#include "platform/platform.h"
#include "updates/manifest.h"
#include "updates/refused_update.h"
#include "updates/update_info.h"
#include "updates/update_texts.h"

namespace qv {

struct ManifestCheck {
  UpdateInfo info;
  std::optional<Release> release;  // set when the manifest announces a newer version
};

// What a fetched manifest means for the running version.
ManifestCheck check_manifest(std::string_view manifest, const Semver& running);
// The check once the version it found had to be put back today: no update, and why.
ManifestCheck refuse_if_put_back(ManifestCheck check, const std::optional<RefusedUpdate>& refused,
                                 std::string_view today);

// Runs one step of an installation on `pool`. A step that throws would end the program: its
// failure becomes the update's error instead, answered through `done`.
void post_update_step(WorkerPool& pool, UpdateInfo info, std::function<void(UpdateInfo)> done,
                      std::function<void()> step);

// Why the answer of a downloaded program to "--version" does not prove it is the announced
// version ("<executable> <version>" and a line break, exit status 0); nullopt when it does.
std::optional<std::string> self_check_problem(const platform::updates::ProgramAnswer& answer,
                                              std::string_view executable_name,
                                              std::string_view announced_version);

// Checks for a newer version; with `install`, also downloads, verifies, asks the package for
// its version, installs it and restarts the program, in which case `done` is not called. A
// version that was put back today because it did not work is not offered again that day.
// Failures end up in the record's error. A program this process may not replace (installed by
// the system's package manager) is not checked: the record carries that as its error. `done`
// may run on any thread.
void run_update_check(bool install, std::function<void(UpdateInfo)> done);

// The tray's check: a notification for every outcome, the window brought forward, and the
// banner when there is an update. A program installed by the package manager only says so.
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
