/*
 * Runs a function once after a delay on the main context, hopping there first, so the delay counts
 * from when that thread takes the request.
 */
#include "platform/gtk/registry/registry.h"

namespace qv::platform {

void run_later(std::chrono::milliseconds delay, std::function<void()> fn) {
  internal::on_main_thread([delay, fn = std::move(fn)]() mutable {
    // Moved to the heap because this lambda is gone before the timeout fires.
    auto* heap = new std::function<void()>(std::move(fn));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  });
}

}  // namespace qv::platform
