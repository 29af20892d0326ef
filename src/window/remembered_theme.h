// The cabinet's theme choice, applied to the window and remembered across runs.
#pragma once

#include <string_view>

#include "core/shell.h"

namespace qv {

void load_theme(Shell& shell);
void remember_theme(Shell& shell, std::string_view text);

}  // namespace qv
