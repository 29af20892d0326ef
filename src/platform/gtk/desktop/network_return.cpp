// The desktop's network monitor telling that the network is back. It is only a hint: it can
// be wrong (a service reached through loopback or a VPN), so nothing waits for it or stops
// because of it; it only lets what failed for want of a network try again sooner.
#include <gio/gio.h>

#include "platform/gtk/desktop/desktop.h"

namespace qv::platform::internal {
namespace {

// A network coming up changes many routes in a burst: one report once they have settled.
constexpr guint settle_delay_ms = 1000;

struct Watch {
  std::function<void()> back;
  bool available = true;
  guint pending = 0;
};

Watch& watch() {
  static Watch instance;
  return instance;
}

gboolean on_settled(gpointer) {
  watch().pending = 0;
  watch().back();
  return G_SOURCE_REMOVE;
}

void note_availability(bool available) {
  Watch& w = watch();
  const bool came_back = available && !w.available;
  w.available = available;
  if (!came_back) return;
  if (w.pending) g_source_remove(w.pending);
  w.pending = g_timeout_add(settle_delay_ms, on_settled, nullptr);
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer) {
  note_availability(available);
}

// Some monitors (the network manager's) tell a change of availability only as the property's.
void on_availability_changed(GNetworkMonitor* monitor, GParamSpec*, gpointer) {
  note_availability(g_network_monitor_get_network_available(monitor));
}

}  // namespace

void watch_network_return(std::function<void()> back) {
  Watch& w = watch();
  w.back = std::move(back);
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  w.available = g_network_monitor_get_network_available(monitor);
  g_signal_connect(monitor, "network-changed", G_CALLBACK(on_network_changed), nullptr);
  g_signal_connect(monitor, "notify::network-available", G_CALLBACK(on_availability_changed),
                   nullptr);
}

}  // namespace qv::platform::internal
