// Web processes that end before a page shows: a sandbox that cannot start, a missing library, a
// crashing extension or a driver fault. When a web process dies before it has even reported its
// id, the engine ends the whole program with a fatal log message, which cannot be returned from:
// the program then ends for its supervisor (app/supervisor.h) to start it again, as its window
// was, and from then on it runs its pages without the sandbox. Either way, a web process that
// keeps ending before a page shows is started again only after a growing wait, which the window
// shows.
#pragma once

namespace qv::platform::internal {

// The view's web process ended (not by the program): one more failure in a row, and a wait
// before the next one when they keep failing.
void note_web_process_ended();
// The window showed a page: once its web process has stayed a while, the failures in a row are
// forgotten. One that shows a page and ends a second later fails all the same.
void note_page_loaded();

}  // namespace qv::platform::internal
