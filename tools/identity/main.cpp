// Prints the identity of this build as "key=value" lines: the application identifier names the
// desktop entry, icons and metainfo file (the same identifier the program registers on the
// session bus), the texts word the desktop entry, and the service's address (ending in "/")
// is the home page.
#include <cstdio>
#include <exception>

#include "core/config.h"

int main() {
  try {
    const qv::Identity& identity = qv::config().identity;
    std::printf("app_id=%s\ndisplay_name=%s\ndescription=%s\nservice_base_url=%s\n",
                identity.app_id.c_str(), identity.display_name.c_str(),
                identity.description.c_str(), qv::service_base_url().href().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qv-identity: %s\n", e.what());
    return 1;
  }
}
