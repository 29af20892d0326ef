// The command line of a desktop entry, quoted as launchers read it back.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// One argument of a desktop entry's Exec value: in double quotes, with a backslash before
// " ` $ and \, and each "%" doubled so that no field code is read into it. The key file's own
// escaping (a backslash doubled once more) is the key-file writer's job.
std::string quote_exec_argument(std::string_view argument);

}  // namespace qv
