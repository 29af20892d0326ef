// Test controls under "/__control/": add feed events, queue canned answers, hold feed polls,
// sign in the next visitor, store check-page scripts, and read what devices sent.
#pragma once

#include <httplib.h>

#include "demo-service/device_feed.h"
#include "demo-service/sessions.h"
#include "demo-service/test_controls.h"

namespace qv::demo {

// The handlers keep references to the three objects: they must outlive the server.
void install_control_routes(httplib::Server& server, SessionStore& sessions, DeviceFeed& feed,
                            TestControls& controls);

}  // namespace qv::demo
