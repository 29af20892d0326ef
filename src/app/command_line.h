// The options that only print something and end the program: they need no display, so they
// are answered before the platform (or a supervisor) starts. And the arguments the program
// starts again with after an engine failure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/config.h"

namespace qv {

// Whether the launch asks for one of those answers. Safe before the process is set up.
bool only_answers(int argc, const char* const* argv);
// The text "--help" or "--version" asks for, when one of the arguments is either.
std::optional<std::string> informational_answer(int argc, const char* const* argv,
                                                const Identity& identity);

// The arguments the program starts again with (program path first): a hidden window comes back
// hidden, a shown one shown, with the link it was launched for.
std::vector<std::string> restart_arguments(const std::vector<std::string>& launched, bool hidden);

}  // namespace qv
