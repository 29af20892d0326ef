// What waits for the user while they are away from the window: feed events they have not seen
// and downloads still running. The tray icon and the launcher show it; these are the rules.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/attention_view.h"

namespace qv {

// The three forms a Ukrainian noun takes after a number: 1 (and 21, 31, ... but not 11),
// 2 to 4 (and 22 to 24, ... but not 12 to 14), and all the rest.
enum class PluralForm { One, Few, Many };
PluralForm ukrainian_plural_form(std::uint64_t count);

// "1 нова подія", "3 нові події", "5 нових подій".
std::string events_waiting_text(std::uint64_t count);

inline constexpr const char* download_running_text = "Триває завантаження";

// How far the running downloads are together, in whole percent: the bytes received over the
// bytes expected, counting only downloads of known size (others cannot say how far they are).
// Nothing when no download runs; 0 when none of them knows its size.
std::optional<int> combined_progress_percent(const std::vector<DownloadProgress>& downloads);

AttentionView attention_view(std::uint64_t unseen_events,
                             const std::vector<DownloadProgress>& downloads);

// Counts what the user has not seen and tracks running downloads. Every change answers the view
// to show, or nothing when what is shown stays the same (so progress does not flood the bus).
// Event-loop thread only: notifications, focus and downloads are all reported there.
class AttentionTracker {
 public:
  // A feed event was shown as a desktop notification. It waits unless the user was looking at
  // the main window.
  std::optional<AttentionView> event_notified(bool main_window_in_front);
  // The user came back: the main window is in front, or they opened a notification.
  std::optional<AttentionView> all_seen();
  std::optional<AttentionView> download_progressed(std::uint64_t download,
                                                   DownloadProgress progress);
  // Saved, failed or cancelled alike.
  std::optional<AttentionView> download_ended(std::uint64_t download);

 private:
  std::optional<AttentionView> changed_view();

  std::uint64_t unseen_ = 0;
  std::map<std::uint64_t, DownloadProgress> downloads_;
  AttentionView shown_;
};

}  // namespace qv
