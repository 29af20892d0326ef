// Where the program writes its navigation guard for the engine to load.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::internal {

// Where a guard was written, or why it could not be.
struct GuardPlacement {
  std::optional<std::filesystem::path> folder;  // holds the guard and nothing else
  std::optional<std::string> problem;
};
// Writes the guard into a folder of its own under `root`, named after its content, unless it is
// there already; both folders are the user's alone.
GuardPlacement place_navigation_guard(const std::filesystem::path& root, std::string_view guard);
// The same under the first of `roots` that takes it; the problems of all when none does.
GuardPlacement place_navigation_guard_in(const std::vector<std::filesystem::path>& roots,
                                         std::string_view guard);
// The program's own guard, written where the engine may load it; nullopt after saying why not.
std::optional<std::filesystem::path> write_navigation_guard();
// Removes the guards other builds of the program wrote beside `kept`.
void clear_other_navigation_guards(const std::filesystem::path& kept);

}  // namespace qv::platform::internal
