#include "platform/gtk/window/web_context.h"

#include "platform/gtk/desktop/desktop.h"
#include "platform/gtk/engine/engine.h"
#include "platform/gtk/navigation/navigation.h"
#include "platform/gtk/window/downloads.h"
#include "platform/gtk/window/local_content.h"
#include "platform/gtk/window/window.h"

namespace qv::platform::internal {
namespace {

// The cabinet's cookies and storage live in the program's own folders and survive a restart,
// so the user stays signed in.
WebKitWebsiteDataManager* persistent_website_data() {
  // GLib always answers these folders (falling back to HOME), so the folders exist as paths.
  const std::string data = (*app_folder(g_get_user_data_dir()) / "webview").string();
  const std::string cache = (*app_folder(g_get_user_cache_dir()) / "webview").string();
  auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  const std::string cookies = data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return manager;
}

// The web process measures its own footprint by reading all of /proc/self/smaps, about 20 ms
// of CPU each time, every 30 s by default: most of what a hidden, idle program costs. Measuring
// every 5 minutes is enough for one cabinet page.
constexpr double footprint_poll_seconds = 300;

WebKitMemoryPressureSettings* relaxed_memory_pressure_settings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(settings, footprint_poll_seconds);
  return settings;
}

// The service's name resolves while the web process starts, so the start page's probe does not
// wait for it.
void resolve_service_name(WebKitWebContext* context) {
  const url::Url& service = service_base_url();
  if (service.host_kind == url::HostKind::Domain)
    webkit_web_context_prefetch_dns(context, service.hostname().c_str());
}

}  // namespace

// What the monitor did for us: at 90 % of the system's memory in use it asked the web process to
// drop its caches. The web process still measures its own footprint (above) and drops them when
// that grows, which is what one cabinet page needs; the kernel deals with the rest of the system.
void stop_engine_memory_monitor() { g_setenv(engine_memory_monitor_variable, "1", TRUE); }

WebKitWebContext* main_web_context() {
  static WebKitWebContext* context = [] {
    WebKitWebsiteDataManager* data = persistent_website_data();
    WebKitMemoryPressureSettings* pressure = relaxed_memory_pressure_settings();
    auto* c = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                              "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data);
    choose_confinement(c);
    register_local_content(c, config());
    load_navigation_guard(c);
    watch_downloads(c);
    resolve_service_name(c);
    return c;
  }();
  return context;
}

}  // namespace qv::platform::internal
