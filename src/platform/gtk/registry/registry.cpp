/*
 * Holds the process-wide state behind the platform in one Registry and wraps the GLib and WebKit
 * calls its users share. The keep_ functions fill that state, and the accessors read it without
 * checking, so config() needs keep_host first and quit_with needs keep_quit. Ending the program
 * passes through the host's exit_requested hook, both when the last window is forgotten and in
 * request_exit; a true answer from it keeps the program running.
 */
#include "platform/gtk/registry/registry.h"

#include <filesystem>

namespace qv::platform::internal {
namespace {

struct Registry {
  // Not owned: keep_host stores the address of the caller's object, which must outlive every use
  // of config().
  const Config* config = nullptr;
  HostHooks hooks;
  GtkApplication* app = nullptr;
  std::vector<RegisteredWindow> windows;
  std::function<void(int code)> quit;
  std::vector<std::string> variables_set;  // by set_for_this_program
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

std::string take_error_text(GError* error) {
  // The text is copied before the error is freed; a null error is accepted too and gives "unknown
  // error".
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

std::optional<std::string> executable_path() {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) return std::nullopt;
  // Once an update has been renamed over the program's name, the kernel calls the running file
  // deleted, and still does after the previous program is put back under that name.
  constexpr std::string_view deleted = " (deleted)";
  // For example, "/opt/qv (deleted)" is cut by ten characters to "/opt/qv".
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

std::optional<std::string> file_contents(const std::filesystem::path& path) {
  gchar* data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &data, &size, nullptr)) return std::nullopt;
  // Built from the size, so zero bytes inside the file survive, and an empty file gives an empty
  // string, not nullopt.
  std::string text(data, size);
  g_free(data);
  return text;
}

const Config& config() { return *registry().config; }
const HostHooks& hooks() { return registry().hooks; }
GtkApplication* application() { return registry().app; }

void keep_host(const Config& config, HostHooks hooks) {
  registry().config = &config;
  registry().hooks = std::move(hooks);
}

void keep_application(GtkApplication* app) { registry().app = app; }

void keep_quit(std::function<void(int code)> quit) { registry().quit = std::move(quit); }

void quit_with(int code) { registry().quit(code); }

// The pointer goes into the vector, so registering or forgetting a window can invalidate it; don't
// keep it.
RegisteredWindow* find_window(const std::string& label) {
  for (RegisteredWindow& w : registry().windows)
    if (w.label == label) return &w;
  return nullptr;
}

void register_window(RegisteredWindow window) { registry().windows.push_back(std::move(window)); }

void forget_window(GtkWindow* window) {
  auto& windows = registry().windows;
  std::erase_if(windows, [&](const RegisteredWindow& w) { return w.window == window; });
  // The platform's own exit request when the last window has gone; the host may refuse it.
  if (windows.empty() && !hooks().exit_requested(std::nullopt)) quit_with(0);
}

void set_for_this_program(const char* name, const char* value) {
  // A variable set to an empty value counts as set as well, and a second call for the same name
  // changes and records nothing.
  if (g_getenv(name)) return;
  g_setenv(name, value, TRUE);
  registry().variables_set.emplace_back(name);
}

const std::vector<std::string>& variables_set_for_this_program() {
  return registry().variables_set;
}

void add_page_script(WebKitUserContentManager* manager, const std::string& source,
                     WebKitUserContentInjectedFrames frames, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), frames,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), frames,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The manager holds its own reference to the script, so this one is given up.
  webkit_user_script_unref(script);
}

void answer_page_messages(WebKitUserContentManager* manager, const char* name, const char* world,
                          GCallback on_asked) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, world);
  // The signal's detail limits on_asked to this handler: for the name "x" it ends in "::x".
  const std::string signal = std::string("script-message-with-reply-received::") + name;
  g_signal_connect(manager, signal.c_str(), on_asked, nullptr);
}

void on_main_thread(std::function<void()> fn) {
  // The function may run after this call has returned, so it lives on the heap until GLib's
  // destroy notify deletes it.
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // One run only; otherwise the source would stay and call fn again.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace qv::platform::internal

namespace qv::platform {

void request_exit(int code) {
  internal::on_main_thread([code] {
    if (!internal::hooks().exit_requested(code)) internal::quit_with(code);
  });
}

}  // namespace qv::platform
