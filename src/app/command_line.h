// The options that only print something and end the program: they need no display, so they
// are answered before the window shell starts.
#pragma once

#include <optional>
#include <string>

#include "core/config.h"

namespace qv {

// The text "--help" or "--version" asks for, when one of the arguments is either.
std::optional<std::string> informational_answer(int argc, const char* const* argv,
                                                const Identity& identity);

}  // namespace qv
