/*
 * Turns the desktop's locale names into the list of dictionaries to check spelling with. Names
 * without a usable language fall out first, then the two fixed names are appended, and only then
 * are repeats and covered bare languages removed. That order lets a fixed name cover a desktop
 * entry too.
 */
#include "platform_rules/spelling_languages.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace qv {
namespace {

bool all_of(std::string_view text, int (*test)(int)) {
  // The parameter is unsigned char because the ctype functions are undefined for negative values
  // other than EOF.
  return std::all_of(text.begin(), text.end(), [test](unsigned char c) { return test(c) != 0; });
}

// "uk_UA.UTF-8" and "sr_RS@latin" name the dictionary "uk_UA" and "sr_RS"; "C" and "POSIX"
// name no language.
std::optional<std::string> dictionary_name(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  const std::string_view language = locale.substr(0, locale.find('_'));
  if (language.size() < 2 || language.size() > 3 || !all_of(language, islower)) return std::nullopt;
  // A bare "de" is done here, while "de_" goes on and fails on its empty country.
  if (language.size() == locale.size()) return std::string(language);
  const std::string_view country = locale.substr(language.size() + 1);
  if (country.size() != 2 || !all_of(country, isupper)) return std::nullopt;
  return std::string(locale);
}

std::string language_of(const std::string& name) { return name.substr(0, name.find('_')); }

}  // namespace

std::vector<std::string> spelling_languages(std::span<const std::string> desktop_names) {
  std::vector<std::string> names;
  for (const std::string& locale : desktop_names)
    if (auto name = dictionary_name(locale)) names.push_back(std::move(*name));
  names.insert(names.end(), {"uk_UA", "en_US"});
  std::vector<std::string> languages;
  for (const std::string& name : names) {
    const bool bare = name.find('_') == std::string::npos;
    // The search covers the whole list, later names included: "uk" goes even when it stands first,
    // because "uk_UA" was appended. Two equal bare names do not cover each other; the find below
    // drops the second.
    const bool covered = bare && std::any_of(names.begin(), names.end(), [&](const auto& other) {
                           return other != name && language_of(other) == name;
                         });
    if (!covered && std::find(languages.begin(), languages.end(), name) == languages.end())
      languages.push_back(name);
  }
  return languages;
}

}  // namespace qv
