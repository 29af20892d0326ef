/*
 * Fills page templates in one left-to-right pass and escapes text for HTML. fill() copies the text
 * between placeholders and looks up each name in the slots, while escape_html() is a separate step
 * that callers apply to a value before passing it in.
 */
#include "demo-service/template.h"

#include <algorithm>
#include <stdexcept>

namespace qv::demo {

namespace {

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";

std::string_view slot_value(std::initializer_list<Slot> slots, std::string_view name) {
  const auto found =
      std::find_if(slots.begin(), slots.end(), [name](const Slot& s) { return s.name == name; });
  if (found == slots.end()) {
    throw std::logic_error("template placeholder without a value: " + std::string(name));
  }
  return found->value;
}

}  // namespace

std::string fill(std::string_view tmpl, std::initializer_list<Slot> slots) {
  std::string out;
  out.reserve(tmpl.size());
  size_t pos = 0;
  while (true) {
    const size_t open = tmpl.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    const size_t close = tmpl.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) throw std::logic_error("unclosed template placeholder");
    out.append(tmpl.substr(pos, open - pos));
    // For "a{{x}}b", open is 1 and close is 4, so the name has 4 - 1 - 2 = 1 character and
    // scanning resumes at 6.
    out.append(slot_value(slots, tmpl.substr(open + kOpen.size(), close - open - kOpen.size())));
    // The search continues in the template, not in the output, so braces inside an inserted value
    // are not expanded.
    pos = close + kClose.size();
  }
  out.append(tmpl.substr(pos));
  return out;
}

// Each source character is replaced once, so the ampersand of an inserted entity is not escaped
// again.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace qv::demo
