// A tray host for tests: owns org.kde.StatusNotifierWatcher on the session bus, as a desktop
// panel does, and talks to the icons that register with it. Its bus connection is its own and
// its main context runs on a private thread, so a test body may block while the program answers.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::test {

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline deadline_in(std::chrono::milliseconds span) {
  return std::chrono::steady_clock::now() + span;
}

struct TrayMenuItem {
  int id = 0;
  std::string label;        // as a host shows it: "__" becomes '_', a single '_' marks a mnemonic
  std::string type;         // "standard" or "separator"
  std::string toggle_type;  // "checkmark", "radio" or empty
  int toggle_state = -1;    // -1 when the item has none

  bool operator==(const TrayMenuItem&) const = default;
};

struct TrayPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;  // the bytes as sent
};

class TrayHost {
 public:
  // Throws std::runtime_error when the session bus or the watcher's name is not available.
  TrayHost();
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // "bus-name/object-path" of each registered icon, oldest first.
  std::vector<std::string> registered_items() const;
  // The newest registered icon, once one has registered; nullopt at the deadline.
  std::optional<std::string> wait_for_item(Deadline deadline) const;

  // A property of the newest icon (a full reference), or nullptr when there is no icon or the call
  // fails.
  GVariant* item_property(const std::string& name) const;
  // The value of a string or object-path property.
  std::optional<std::string> string_property(const std::string& name) const;
  std::optional<bool> bool_property(const std::string& name) const;
  std::optional<std::string> tooltip_title() const;
  // The tooltip's text under its title.
  std::optional<std::string> tooltip_description() const;
  std::vector<TrayPixmap> icon_pixmaps() const;
  std::vector<TrayPixmap> attention_pixmaps() const;
  // The change signals the icons sent, oldest first: "NewToolTip", "NewAttentionIcon",
  // "NewStatus(NeedsAttention)", ...
  std::vector<std::string> item_signals() const;

  // A primary click on the icon: Activate(0, 0). False when the call fails.
  bool activate() const;

  // The menu's entries in order, fetched now; empty when it cannot be read.
  std::vector<TrayMenuItem> menu_layout();
  // Event(id, "clicked", 0, time). False when the call fails or no entry has the label.
  bool click_menu_item(int id) const;
  bool click_menu_item(const std::string& label);
  // Waits until the menu as last fetched, refreshed only when the icon signals a change (as hosts
  // that cache the menu do), shows the toggle state for the label.
  bool wait_for_toggle_state(const std::string& label, int state, Deadline deadline);

  // A panel restart: the watcher's name goes with everything registered, then comes back.
  void release();
  void reacquire();

 private:
  std::vector<TrayPixmap> pixmaps_property(const std::string& name) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::test
