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
#include "core/spelling_dictionary.h"
#include "core/spelling_languages.h"
#include "platform/gtk/window/page_tools.h"
#include "platform/gtk/window/window_parts.h"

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

std::optional<std::string> contents_of(const fs::path& path) {
  gchar* data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &data, &size, nullptr)) return std::nullopt;
  std::string text(data, size);
  g_free(data);
  return text;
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
  const auto affix =
      system_words ? contents_of(fs::path(*system_words).replace_extension(".aff")) : std::nullopt;
  const auto mended = affix ? affix_without_letters_as_digits(*affix) : std::nullopt;
  if (!mended) return remove_copy(own_words);
  const fs::path own_affix = fs::path(own_words).replace_extension(".aff");
  if (contents_of(own_affix) != mended && !write_file_atomically(own_affix, *mended))
    return remove_copy(own_words);
  link_words(own_words, *system_words);
}

void mend_spelling_dictionaries() {
  const auto folder = spell_checker_folder();
  if (!folder) return;
  g_mkdir_with_parents(folder->c_str(), 0700);
  for (const std::string& language : checked_languages()) mend_dictionary(*folder, language);
}

// The dictionaries take about 45 MiB and half a second of this thread to load, and only a
// shown page needs them. Any wait of this thread before the page's first frames delays them,
// so they load a second after the window shows a loaded web page; a window hidden in the tray
// for a minute lets them go.
constexpr guint load_after_seconds = 1;
constexpr guint release_after_seconds = 60;

struct SpellingWhileShown {
  WebKitWebContext* context = nullptr;
  bool page_loaded = false;
  bool dictionaries_loaded = false;
  guint pending = 0;  // the timer that loads or lets go of the dictionaries, 0 while none runs
};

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

void stop_pending(SpellingWhileShown& state) {
  if (state.pending) g_source_remove(state.pending);
  state.pending = 0;
}

gboolean switch_dictionaries(gpointer data) {
  auto& state = *static_cast<SpellingWhileShown*>(data);
  state.pending = 0;
  if (state.dictionaries_loaded)
    release_dictionaries(state.context);
  else
    load_dictionaries(state.context);
  state.dictionaries_loaded = !state.dictionaries_loaded;
  return G_SOURCE_REMOVE;
}

// Loaded or let go of after `seconds`, unless the window changes its mind meanwhile.
void have_dictionaries_later(SpellingWhileShown& state, bool loaded, guint seconds) {
  stop_pending(state);
  if (state.dictionaries_loaded != loaded)
    state.pending = g_timeout_add_seconds(seconds, switch_dictionaries, &state);
}

void on_window_mapped(GtkWidget*, gpointer data) {
  auto& state = *static_cast<SpellingWhileShown*>(data);
  if (state.page_loaded)
    have_dictionaries_later(state, true, load_after_seconds);
  else
    stop_pending(state);
}

void on_window_unmapped(GtkWidget*, gpointer data) {
  have_dictionaries_later(*static_cast<SpellingWhileShown*>(data), false, release_after_seconds);
}

// Our own start page has no fields to check: the first web page counts.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& state = *static_cast<SpellingWhileShown*>(data);
  if (event != WEBKIT_LOAD_FINISHED || state.page_loaded) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !(g_str_has_prefix(uri, "https:") || g_str_has_prefix(uri, "http:"))) return;
  state.page_loaded = true;
  if (gtk_widget_get_mapped(gtk_widget_get_toplevel(GTK_WIDGET(view))))
    have_dictionaries_later(state, true, load_after_seconds);
}

}  // namespace

void give_spell_checker_own_folder() {
  if (const auto folder = spell_checker_folder())
    g_setenv(spell_checker_folder_variable, folder->c_str(), TRUE);
}

void check_spelling_while_shown(GtkWidget* window, WebKitWebView* view) {
  auto* state = new SpellingWhileShown{webkit_web_view_get_context(view)};
  g_object_set_data_full(G_OBJECT(window), "qv-spelling", state, [](gpointer data) {
    auto* state = static_cast<SpellingWhileShown*>(data);
    stop_pending(*state);
    delete state;
  });
  g_signal_connect(window, "map", G_CALLBACK(on_window_mapped), state);
  g_signal_connect(window, "unmap", G_CALLBACK(on_window_unmapped), state);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state);
}

}  // namespace qv::platform::internal
