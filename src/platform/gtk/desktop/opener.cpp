// Hands addresses to the desktop's default handlers through GIO: the browser, the mail
// program, the telephony handler, or the application registered for a file's type.
#include "platform/gtk/registry/registry.h"

namespace qv::platform {
namespace {

using Done = std::function<void(const std::string& error)>;

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri_finish(result, &error);
  if (*done)
    (*done)(launched ? std::string() : internal::take_error_text(error));
  else if (error)
    g_error_free(error);
}

GAppLaunchContext* launch_context() {
  GdkDisplay* display = gdk_display_get_default();
  GAppLaunchContext* context =
      display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
              : g_app_launch_context_new();
  g_app_launch_context_unsetenv(context, internal::spell_checker_folder_variable);
  g_app_launch_context_unsetenv(context, internal::engine_memory_monitor_variable);
  for (const std::string& name : internal::variables_set_for_this_program())
    g_app_launch_context_unsetenv(context, name.c_str());
  return context;
}

}  // namespace

void open_with_system(const std::string& uri, Done done) {
  internal::on_main_thread([uri, done = std::move(done)]() mutable {
    GAppLaunchContext* context = launch_context();
    // The launch may wait for D-Bus activation of the handler, so it never blocks the loop.
    g_app_info_launch_default_for_uri_async(uri.c_str(), context, nullptr, on_launched,
                                            new Done(std::move(done)));
    g_object_unref(context);
  });
}

}  // namespace qv::platform
