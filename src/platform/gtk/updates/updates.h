// Installing an update: its transfers, the new program's self-check, the swap of the program
// file, the restart into the new program and its report that it works. What the application at
// the root asks of it.
#pragma once

#include <gio/gio.h>

namespace qv::platform::updates::internal {

// Takes the channel a previous program handed to this one, if any: the variable leaves the
// environment and the socket is closed to children. A channel whose previous program is gone
// already (a start again after the hand-over ended) is dropped. Before any thread starts.
void take_health_channel();
// Reports on the taken channel once the main window exists, has shown a page of the service,
// the web process still answers and the program has run for `healthy_run`. Connect after the
// setup.
void report_health_when_ready(GApplication* app);

}  // namespace qv::platform::updates::internal
