// Spell checking of the page's text fields: the engine's checker (enchant, in this process) with
// the desktop's languages, and always Ukrainian and English, checked together; a language without
// a dictionary installed is left out by the engine.
//
// A word passes when any of the languages takes it, so one dictionary that takes every word of
// another script hides that script's misspellings. Enchant reads its dictionaries from its
// configuration folder first: the program gives it a folder of its own, where such a dictionary
// is replaced by a copy without the rule; the user's shared enchant folder stays as it is.
#include <malloc.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "platform/gtk/page_tools/page_tools.h"
#include "platform/gtk/page_tools/tools.h"
#include "platform/gtk/registry/registry.h"
#include "platform_rules/spelling_dictionary.h"
#include "platform_rules/spelling_languages.h"

namespace qv::platform::internal {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> checked_languages() {
  std::vector<std::string> desktop;
  for (const gchar* const* name = g_get_language_names(); *name; ++name)
    desktop.emplace_back(*name);
  return spelling_languages(desktop);
}

std::optional<fs::path> spell_checker_folder() {
  const auto config = app_config_dir();
  if (!config) return std::nullopt;
  return *config / "spelling";
}

// Where enchant's hunspell provider finds the system's dictionaries, in its order.
std::optional<fs::path> system_dictionary(const std::string& language) {
  for (const gchar* const* data = g_get_system_data_dirs(); *data; ++data) {
    const fs::path words = fs::path(*data) / "hunspell" / (language + ".dic");
    std::error_code error;
    if (fs::exists(words, error) && fs::exists(fs::path(words).replace_extension(".aff"), error))
      return words;
  }
  return std::nullopt;
}

// The copy's word list is the system's own, linked, so that it follows the system's updates.
void link_words(const fs::path& own, const fs::path& system) {
  std::error_code error;
  if (fs::is_symlink(own, error) && fs::read_symlink(own, error) == system) return;
  fs::remove(own, error);
  fs::create_symlink(system, own, error);
}

void remove_copy(const fs::path& own_words) {
  std::error_code error;
  fs::remove(own_words, error);
  fs::remove(fs::path(own_words).replace_extension(".aff"), error);
}

// The program's copy of a language's dictionary where the system's hides misspellings; none
// where it does not, or where the language has none.
void mend_dictionary(const fs::path& folder, const std::string& language) {
  const fs::path own_words = folder / "hunspell" / (language + ".dic");
  const auto system_words = system_dictionary(language);
  const auto affix = system_words ? file_contents(fs::path(*system_words).replace_extension(".aff"))
                                  : std::nullopt;
  const auto mended = affix ? affix_without_letters_as_digits(*affix) : std::nullopt;
  if (!mended) return remove_copy(own_words);
  const fs::path own_affix = fs::path(own_words).replace_extension(".aff");
  if (file_contents(own_affix) != mended && !write_file_atomically(own_affix, *mended))
    return remove_copy(own_words);
  link_words(own_words, *system_words);
}

void mend_spelling_dictionaries() {
  const auto folder = spell_checker_folder();
  if (!folder) return;
  g_mkdir_with_parents(folder->c_str(), 0700);
  for (const std::string& language : checked_languages()) mend_dictionary(*folder, language);
}

// The dictionaries take about 45 MiB and half a second of this thread to load, and most of a
// day in the cabinet is reading: they load when the user first turns to a field that is checked,
// by clicking it, tabbing into it or typing into it (a field a page focuses on its own counts
// only once typed into), and a window hidden in the tray for a minute lets them go.
constexpr guint release_after_seconds = 60;

struct SpellingOnDemand {
  WebKitWebContext* context = nullptr;
  bool dictionaries_loaded = false;
  guint pending_release = 0;  // 0 while no release is waiting
};

constexpr const char* state_key = "qv-spelling";
constexpr const char* field_turned_to_handler = "qvSpellingField";

// Runs in the program's own script world of every top frame, so pages cannot send it.
constexpr const char* field_turned_to_script = "/spelling-fields.js";

void load_dictionaries(WebKitWebContext* context) {
  mend_spelling_dictionaries();
  const std::vector<std::string> languages = checked_languages();
  std::vector<const gchar*> names;
  for (const std::string& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, names.data());
}

// The engine fills an empty list with the locale's languages, so the list names one language
// that has no dictionary. Trimming hands the freed pages back to the system at once.
void release_dictionaries(WebKitWebContext* context) {
  static const gchar* const none[] = {"und", nullptr};
  webkit_web_context_set_spell_checking_enabled(context, FALSE);
  webkit_web_context_set_spell_checking_languages(context, none);
  malloc_trim(0);
}

void stop_pending_release(SpellingOnDemand& state) {
  if (state.pending_release) g_source_remove(state.pending_release);
  state.pending_release = 0;
}

// At once, so that the first word typed is checked: typed text passes through here before the
// page has it, and a page tells of a click or tab long before the word it starts is finished.
void have_dictionaries(SpellingOnDemand& state) {
  if (state.dictionaries_loaded) return;
  load_dictionaries(state.context);
  state.dictionaries_loaded = true;
}

gboolean release_now(gpointer data) {
  auto& state = *static_cast<SpellingOnDemand*>(data);
  state.pending_release = 0;
  release_dictionaries(state.context);
  state.dictionaries_loaded = false;
  return G_SOURCE_REMOVE;
}

void on_window_mapped(GtkWidget*, gpointer data) {
  stop_pending_release(*static_cast<SpellingOnDemand*>(data));
}

void on_window_unmapped(GtkWidget*, gpointer data) {
  auto& state = *static_cast<SpellingOnDemand*>(data);
  stop_pending_release(state);
  if (state.dictionaries_loaded)
    state.pending_release = g_timeout_add_seconds(release_after_seconds, release_now, &state);
}

SpellingOnDemand& state_of(gpointer window) {
  return *static_cast<SpellingOnDemand*>(g_object_get_data(G_OBJECT(window), state_key));
}

void on_field_turned_to(WebKitUserContentManager*, JSCValue*, gpointer window) {
  have_dictionaries(state_of(window));
}

// Text typed into any field, also of a frame or one a page focused itself, passes through the
// input method first: its first character, or the start of a composition.
void on_text_typed(WebKitInputMethodContext*, const char*, gpointer window) {
  have_dictionaries(state_of(window));
}

void on_composition_started(WebKitInputMethodContext*, gpointer window) {
  have_dictionaries(state_of(window));
}

// Connected for as long as the window lives, which holds the state.
void watch_fields_turned_to(WebKitWebView* view, const char* host_world, GtkWidget* window) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  add_page_script(manager, page_script(field_turned_to_script),
                  WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, host_world);
  webkit_user_content_manager_register_script_message_handler_in_world(
      manager, field_turned_to_handler, host_world);
  const std::string signal = std::string("script-message-received::") + field_turned_to_handler;
  g_signal_connect_object(manager, signal.c_str(), G_CALLBACK(on_field_turned_to), window,
                          G_CONNECT_DEFAULT);
}

void watch_typing(WebKitWebView* view, GtkWidget* window) {
  WebKitInputMethodContext* input = webkit_web_view_get_input_method_context(view);
  if (!input) return;
  g_signal_connect_object(input, "committed", G_CALLBACK(on_text_typed), window, G_CONNECT_DEFAULT);
  g_signal_connect_object(input, "preedit-started", G_CALLBACK(on_composition_started), window,
                          G_CONNECT_DEFAULT);
}

}  // namespace

void give_spell_checker_own_folder() {
  if (const auto folder = spell_checker_folder())
    g_setenv(spell_checker_folder_variable, folder->c_str(), TRUE);
}

void check_spelling_on_demand(GtkWidget* window, WebKitWebView* view, const char* host_world) {
  auto* state = new SpellingOnDemand{webkit_web_view_get_context(view)};
  g_object_set_data_full(G_OBJECT(window), state_key, state, [](gpointer data) {
    auto* state = static_cast<SpellingOnDemand*>(data);
    stop_pending_release(*state);
    delete state;
  });
  g_signal_connect(window, "map", G_CALLBACK(on_window_mapped), state);
  g_signal_connect(window, "unmap", G_CALLBACK(on_window_unmapped), state);
  watch_fields_turned_to(view, host_world, window);
  watch_typing(view, window);
}

}  // namespace qv::platform::internal
