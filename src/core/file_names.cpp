/*
 * Makes a given name fit for a file and finds a free path for it in a folder. clean_file_name
 * replaces and trims by code point, then goes back to UTF-8, because the length limit counts
 * bytes. choose_free_path takes a cleaned name, splits it again and offers variants of it to the
 * caller's claim until one is taken. Both build names through fitted_name, so a number added to a
 * long name still stays within the limit.
 */
#include "core/file_names.h"

#include <vector>

#include "url/utf8.h"

namespace qv {
namespace {

constexpr std::string_view fallback_name = "file";

// The text as code points, each ill-formed sequence standing as U+FFFD.
std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  for (std::size_t at = 0; at < utf8.size();) {
    const url::Utf8Step step = url::decode_utf8_at(utf8, at);
    out.push_back(step.code_point.value_or(U'\uFFFD'));
    at += step.length;
  }
  return out;
}

// Does not check its input: `c` has to be a Unicode scalar value, as code_points delivers. U+0439
// takes the two-byte branch: 0xC0 | 0x10 gives D0, and 0x80 | 0x39 gives B9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_unsafe_in_name(char32_t c) {
  constexpr std::u32string_view reserved = U"\\/:*?\"<>|";
  const bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
  // Embedding, override and isolate controls reorder what the user sees, so "gpj.exe" could
  // show as an image's name.
  const bool bidi_control = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  return control || bidi_control || reserved.find(c) != std::u32string_view::npos;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The result is a view into `text`, so the string behind it has to outlive it.
template <typename Predicate>
std::u32string_view trim(std::u32string_view text, Predicate drop) {
  while (!text.empty() && drop(text.front())) text.remove_prefix(1);
  while (!text.empty() && drop(text.back())) text.remove_suffix(1);
  return text;
}

// The longest prefix of valid UTF-8 text that fits in `limit` bytes, cut between characters.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so the cut moves back: two 2-byte letters with a limit of 3 are cut at 2.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// stem + suffix + extension within `limit` bytes, shortening the stem; an extension too long to
// keep whole is cut with the rest of the name.
std::string fitted_name(std::string_view stem, std::string_view suffix, std::string_view extension,
                        std::size_t limit) {
  const std::size_t fixed = suffix.size() + extension.size();
  if (stem.size() + fixed <= limit)
    return std::string(stem) + std::string(suffix) + std::string(extension);
  // With a limit of 255 this starts at 127 bytes of suffix and extension. The suffix still goes on
  // whole at the end, since it is what tells the candidates apart; it has to be shorter than
  // `limit`.
  if (fixed >= limit / 2) {
    const std::string whole = std::string(stem) + std::string(extension);
    return std::string(utf8_prefix(whole, limit - suffix.size())) + std::string(suffix);
  }
  // With " (1)" and ".txt" the fixed part is 8 bytes, which leaves the stem at most 247 of 255.
  return std::string(utf8_prefix(stem, limit - fixed)) + std::string(suffix) +
         std::string(extension);
}

}  // namespace

std::string clean_file_name(std::string_view decoded, std::size_t name_limit) {
  std::u32string safe;
  for (const char32_t c : code_points(decoded)) safe += is_unsafe_in_name(c) ? U'_' : c;
  // "../a.txt" has become ".._a.txt" by now, and losing its leading dots makes it "_a.txt".
  const std::u32string_view trimmed =
      trim(trim(safe, is_white_space), [](char32_t c) { return c == U'.'; });
  if (trimmed.empty()) return std::string(fallback_name);
  std::string name;
  for (const char32_t c : trimmed) append_utf8(name, c);
  const NameParts parts = split_extension(name);
  return fitted_name(parts.stem, "", parts.extension, name_limit);
}

NameParts split_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // "a.tar.gz" splits into "a.tar" and ".gz", while ".profile" is all stem.
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::optional<std::filesystem::path> choose_free_path(const std::filesystem::path& folder,
                                                      std::string_view cleaned_name,
                                                      long process_id, const PathClaim& claim,
                                                      std::size_t name_limit) {
  const NameParts parts = split_extension(cleaned_name);
  const auto candidate = [&](std::string_view suffix) {
    return folder / fitted_name(parts.stem, suffix, parts.extension, name_limit);
  };
  // The claim both tests and takes a path, so the search stops at the first true. A claim that
  // fails for another reason looks like a taken name, and nullopt comes only after all 1001
  // candidates.
  if (const auto first = candidate(""); claim(first)) return first;
  for (int n = 1; n <= 999; ++n)
    if (const auto path = candidate(" (" + std::to_string(n) + ")"); claim(path)) return path;
  if (const auto last = candidate("-" + std::to_string(process_id)); claim(last)) return last;
  return std::nullopt;
}

}  // namespace qv
