// The link scheme on the desktop: a desktop entry that handles x-scheme-handler/<scheme>,
// made the default handler through GIO, and the links a launch carries.
#include <gio/gdesktopappinfo.h>

#include <algorithm>

#include "core/atomic_file.h"
#include "platform/gtk/desktop/desktop.h"
#include "platform/gtk/desktop/desktop_entries.h"
#include "platform/gtk/desktop/own_entries.h"
#include "platform/gtk/registry/registry.h"

namespace qv::platform::deep_links {
namespace {

struct State {
  // Holds at most one link, the latest a launch carried; reading it does not clear it.
  std::vector<std::string> current;
  std::function<void(const std::vector<std::string>&)> listener;
};

State& state() {
  static State instance;
  return instance;
}

std::string mime_type_of(const std::string& scheme) { return "x-scheme-handler/" + scheme; }

std::string desktop_entry_name() { return internal::config().identity.app_id + ".desktop"; }

std::optional<std::filesystem::path> desktop_entry_path() {
  const char* data = g_get_user_data_dir();
  if (!data || !*data) return std::nullopt;
  return std::filesystem::path(data) / "applications" / desktop_entry_name();
}

// The entry a package installed in the system's data folders, under our entry's name.
std::optional<std::filesystem::path> installed_entry_path() {
  // The list ends with a null pointer and runs in order of preference, so the first match wins.
  for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir) {
    const auto path = std::filesystem::path(*dir) / "applications" / desktop_entry_name();
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> make_default_handler(const std::filesystem::path& entry,
                                                const std::string& scheme) {
  // GIO also gives null for a well-formed entry whose command does not exist, so the message
  // covers that case as well.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  if (!info) return "the desktop entry cannot be read";
  GError* error = nullptr;
  // GIO records the choice in the user's own settings, so an entry in a system folder needs no
  // write access.
  const bool ok =
      g_app_info_set_as_default_for_type(G_APP_INFO(info), mime_type_of(scheme).c_str(), &error);
  g_object_unref(info);
  if (ok) return std::nullopt;
  return internal::take_error_text(error);
}

bool is_link_of(const std::string& text, const std::vector<std::string>& schemes) {
  const auto parsed = url::parse(text);
  // Compares the parsed scheme and not a text prefix, so an argument that does not parse is no
  // link.
  return parsed && std::find(schemes.begin(), schemes.end(), parsed->scheme) != schemes.end();
}

// A launch for a link is the program path and exactly that one link.
std::optional<std::string> single_link_argument(const std::vector<std::string>& args) {
  // With the scheme "ab" configured, {"prog", "ab:x"} yields "ab:x"; a third argument or a lone
  // program path yields nothing.
  if (args.size() != 2 || !is_link_of(args[1], internal::config().link_schemes))
    return std::nullopt;
  return args[1];
}

GKeyFile* handler_entry(const Identity& identity, const std::string& executable,
                        const std::vector<std::string>& schemes) {
  // The desktop replaces %u with one URL at launch, which gives the two arguments
  // single_link_argument expects.
  GKeyFile* entry = internal::new_desktop_entry(identity, executable, "%u");
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  std::vector<std::string> mime_types;
  for (const std::string& scheme : schemes) mime_types.push_back(mime_type_of(scheme));
  std::vector<const char*> mime_type_list;
  // The pointers are taken only once mime_types is complete: a growing vector moves its strings
  // and would leave earlier pointers dangling.
  for (const std::string& type : mime_types) mime_type_list.push_back(type.c_str());
  const char* categories[] = {"Office", "Network"};
  g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_ICON, identity.app_id.c_str());
  g_key_file_set_string_list(entry, group, G_KEY_FILE_DESKTOP_KEY_CATEGORIES, categories,
                             std::size(categories));
  g_key_file_set_string_list(entry, group, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, mime_type_list.data(),
                             mime_type_list.size());
  g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_STARTUP_WM_CLASS,
                        identity.executable_name.c_str());
  return entry;
}

}  // namespace

bool is_our_handler_entry(const std::string& text, const Identity& identity,
                          const std::vector<std::string>& schemes) {
  // The check gets the same builder that handler_entry_text writes with, so a key added to
  // handler_entry reaches both.
  return internal::is_our_entry(text, identity, [&](const std::string& executable) {
    return handler_entry(identity, executable, schemes);
  });
}

std::string handler_entry_text(const Identity& identity, const std::string& executable,
                               const std::vector<std::string>& schemes) {
  return internal::marked_entry_text(handler_entry(identity, executable, schemes), identity);
}

void record_launch_arguments(const std::vector<std::string>& args) {
  // No listener is called here; the link waits for current_links. Other arguments leave the state
  // untouched.
  if (auto link = single_link_argument(args)) state().current = {*link};
}

void forward_second_launch(const std::vector<std::string>& args) {
  const auto link = single_link_argument(args);
  if (!link) return;
  // Stored before the listener runs, so a listener that calls current_links sees the new link.
  state().current = {*link};
  if (state().listener) state().listener({*link});
}

std::optional<std::string> register_schemes(const std::vector<std::string>& schemes) {
  const auto entry = desktop_entry_path();
  // The user's own entry of our name (a hidden copy, another command) is theirs to keep.
  const auto ours_or_absent = [&](const std::filesystem::path& path) {
    return internal::may_replace_entry(path, [&](const std::string& text) {
      return is_our_handler_entry(text, internal::config().identity, schemes);
    });
  };
  // An installed package's entry is the handler: ours of the same name would hide it in menus
  // and outlive the package. Only a program run from a build or a copy writes its own.
  if (const auto installed = installed_entry_path()) {
    std::error_code ignored;
    // An entry that is not ours stays, and a failed removal does not stop the registration.
    if (entry && ours_or_absent(*entry)) std::filesystem::remove(*entry, ignored);
    // The first failure ends the loop; schemes already registered stay registered.
    for (const std::string& scheme : schemes)
      if (auto error = make_default_handler(*installed, scheme)) return error;
    return std::nullopt;
  }
  const auto executable = internal::executable_path();
  if (!entry || !executable) return std::string("no place for the desktop entry");
  // The user's own entry skips the write but is still made the handler below; only a failed write
  // of ours ends in an error here.
  if (ours_or_absent(*entry) &&
      !write_file_atomically(*entry,
                             handler_entry_text(internal::config().identity, *executable, schemes)))
    return std::string("the desktop entry cannot be written");
  for (const std::string& scheme : schemes)
    if (auto error = make_default_handler(*entry, scheme)) return error;
  return std::nullopt;
}

// A link already recorded is not replayed: the listener hears only later second launches, so the
// link of the first start is fetched with current_links.
void listen(std::function<void(const std::vector<std::string>& urls)> listener) {
  state().listener = std::move(listener);
}

// Returns a copy and clears nothing, so a second call gives the same link until another launch
// replaces it.
std::vector<std::string> current_links() { return state().current; }

}  // namespace qv::platform::deep_links
