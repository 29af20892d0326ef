// What the tray and the launcher show of what waits for the user, as the platform takes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv {

// Bytes of one running download; a total of 0 means its size is not known.
struct DownloadProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  bool operator==(const DownloadProgress&) const = default;
};

// What the tray and the launcher show.
struct AttentionView {
  std::uint64_t unseen_events = 0;
  std::optional<int> download_percent;  // while downloads run
  // The tray tooltip's lines under the program's name; empty when nothing waits or runs.
  std::string tooltip_text;
  bool operator==(const AttentionView&) const = default;
};

}  // namespace qv
