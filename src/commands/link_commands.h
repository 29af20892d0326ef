// Links that pages send outside the program, to the desktop's browser, mail or phone handler.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "commands/dispatcher.h"

namespace qv {

inline constexpr std::string_view invalid_url_text = "invalid URL";

struct Refusal {
  std::string text;
};

// The address to hand to the desktop, in its normalised form, or why it is refused: it must be
// an absolute http, https, mailto or tel URL.
std::variant<std::string, Refusal> external_address(std::string_view url);

// Hands a URI to the desktop's default handler and answers the call once the handler has been
// started, or with the failure's text.
void answer_when_opened(const std::string& uri, const Reply& reply);

// The open_external command (a task).
void run_open_external(Shell& shell, const nlohmann::json& args, const Reply& reply);

}  // namespace qv
