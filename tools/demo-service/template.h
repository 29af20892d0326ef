// Minimal placeholder filling for the page templates.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace qv::demo {

struct Slot {
  std::string_view name;
  std::string_view value;
};

// Replaces every {{name}} in `tmpl` with the value of the slot of that name, inserted as is
// (callers escape what came from a request). A placeholder without a slot, or an unclosed
// one, is a mistake in a template and throws std::logic_error.
std::string fill(std::string_view tmpl, std::initializer_list<Slot> slots);

// Escapes text for element content and double-quoted attribute values.
std::string escape_html(std::string_view text);

}  // namespace qv::demo
