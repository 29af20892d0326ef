// Spell checking of the page's text fields: the engine's checker with the desktop's languages,
// and always Ukrainian and English, checked together; a language without a dictionary installed
// is left out by the engine.
#include <string>
#include <vector>

#include "core/spelling_languages.h"
#include "platform/gtk/window/page_tools.h"

namespace qv::platform::internal {

void check_spelling(WebKitWebContext* context) {
  std::vector<std::string> desktop;
  for (const gchar* const* name = g_get_language_names(); *name; ++name)
    desktop.emplace_back(*name);
  const std::vector<std::string> languages = spelling_languages(desktop);
  std::vector<const gchar*> names;
  for (const std::string& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, names.data());
}

}  // namespace qv::platform::internal
