// The service's download area for program updates, "/downloads/shell/": the manifest and the
// packages that a test or the demo's update script put there. Canned answers queued for one of
// these paths win, so a test can serve a 404, garbage or a redirect instead.
#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "demo-service/test_controls.h"

namespace qv::demo {

// Request handlers run on several threads, so every call is locked.
class UpdateDownloads {
 public:
  void store(const std::string& name, std::string content);
  std::optional<std::string> find(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
};

// GET "/downloads/shell/<name>"; POST "/__control/downloads/<name>" stores the body as <name>.
// The handlers keep references to both objects: they must outlive the server.
void install_update_routes(httplib::Server& server, UpdateDownloads& downloads,
                           TestControls& controls);

}  // namespace qv::demo
