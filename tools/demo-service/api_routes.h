// The service's HTTP interface that the program's page scripts call: desktop devices, the
// notification feed and the tender monitor. Tests can replace the next answers of each path.
#pragma once

#include <httplib.h>

#include "demo-service/device_feed.h"
#include "demo-service/sessions.h"
#include "demo-service/test_controls.h"

namespace qv::demo {

// The handlers keep references to the three objects: they must outlive the server.
void install_api_routes(httplib::Server& server, const SessionStore& sessions, DeviceFeed& feed,
                        TestControls& controls);

}  // namespace qv::demo
