/*
 * Rewrites the text of a hunspell affix file line by line, leaving out the conversions that turn
 * letters into digits. Since the file states how many conversions it has, the rewrite notes where
 * the line with that number lands in the output and corrects it once all lines have been seen.
 * Other lines are copied unchanged.
 */
#include "platform_rules/spelling_dictionary.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace qv {
namespace {

constexpr std::string_view conversion = "ICONV";

// A line's words as hunspell reads them: separated by spaces and tabs, a carriage return ignored.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  constexpr std::string_view blanks = " \t\r";
  for (size_t start = line.find_first_not_of(blanks); start != std::string_view::npos;
       start = line.find_first_not_of(blanks, start)) {
    // The last word has no blank after it; min turns npos into the line's size, from where the
    // next search finds nothing and the loop ends.
    const size_t end = std::min(line.find_first_of(blanks, start), line.size());
    words.push_back(line.substr(start, end - start));
    start = end;
  }
  return words;
}

bool all_digits(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool is_conversion(const std::vector<std::string_view>& words) {
  return !words.empty() && words.front() == conversion;
}

// "ICONV a 0": the letter a read as the digit 0.
bool turns_letters_into_digits(const std::vector<std::string_view>& words) {
  // A conversion of one apostrophe into another has no digits as its target and so is kept.
  return words.size() >= 3 && all_digits(words[2]) &&
         std::none_of(words[1].begin(), words[1].end(),
                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

std::optional<std::string> affix_without_letters_as_digits(std::string_view affix) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < affix.size();) {
    const size_t end = std::min(affix.find('\n', start), affix.size());
    lines.push_back(affix.substr(start, end - start));
    start = end + 1;
  }
  // The first ICONV line counts the conversions that follow it.
  std::optional<size_t> header;
  size_t kept = 0, dropped = 0;
  std::vector<std::string> out;
  for (std::string_view line : lines) {
    const auto words = words_of(line);
    // The header test comes first: a header such as "ICONV 5" would otherwise reach the last
    // branch and be counted as a conversion itself.
    if (is_conversion(words) && !header) {
      header = out.size();
    } else if (is_conversion(words) && turns_letters_into_digits(words)) {
      ++dropped;
      continue;
    } else if (is_conversion(words)) {
      ++kept;
    }
    out.emplace_back(line);
  }
  if (dropped == 0) return std::nullopt;
  // The header is set whenever something was dropped, because a line can be dropped only after an
  // earlier ICONV line.
  std::string& count_line = out[*header];
  const bool carriage_return = count_line.ends_with('\r');
  // The number is counted from the lines kept: "ICONV 5" followed by five conversions, three of
  // them dropped, becomes "ICONV 2".
  count_line = std::string(conversion) + " " + std::to_string(kept) + (carriage_return ? "\r" : "");
  // Erasing ends the life of the count_line reference, so it comes after the last use.
  if (kept == 0) out.erase(out.begin() + static_cast<std::ptrdiff_t>(*header));

  std::string result;
  for (const std::string& line : out) result += line + "\n";
  // The loop ends each line with a newline; the last is taken back when the input had none there.
  if (!affix.ends_with('\n') && !result.empty()) result.pop_back();
  return result;
}

}  // namespace qv
