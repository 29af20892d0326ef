// The navigation guard is compiled into the program and written out where the engine loads it:
// an update replaces the program file alone, and the guard must always be the one the program
// was built with, speaking its messages. Each build's guard has a folder named after its content,
// so two builds running side by side during an update never replace each other's.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/atomic_file.h"
#include "core/embedded.h"
#include "platform/gtk/desktop/desktop.h"
#include "platform/gtk/navigation/navigation_guard_file.h"
#include "platform/gtk/registry/registry.h"

namespace qv {
std::span<const EmbeddedFile> navigation_guard_files();
}  // namespace qv

namespace qv::platform::internal {
namespace {

namespace fs = std::filesystem;

constexpr const char* guard_file_name = "libqvnavigation.so";

std::string_view embedded_guard() {
  return find_embedded(navigation_guard_files(), std::string("/") + guard_file_name)->data;
}

std::string content_name(std::string_view content) {
  gchar* digest = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(content.data()), content.size());
  std::string name(digest, 32);
  g_free(digest);
  return name;
}

std::optional<std::string> read_whole(const fs::path& path, size_t expected_size) {
  std::error_code error;
  if (fs::file_size(path, error) != expected_size || error) return std::nullopt;
  return file_contents(path);
}

// The engine loads every library in the folder into the web process: no one else may write there.
std::optional<std::string> make_private_folder(const fs::path& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return "cannot make " + folder.string() + ": " + g_strerror(errno);
  struct stat facts {};
  if (lstat(folder.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode))
    return folder.string() + " is not a folder";
  if (facts.st_uid != geteuid()) return folder.string() + " belongs to another user";
  if ((facts.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
    return "cannot close " + folder.string() + " to others: " + g_strerror(errno);
  return std::nullopt;
}

// Folders of other builds' guards, once nothing runs them: the folder of a build still running
// (the previous program during an update) is written again before its next web process starts.
void remove_other_guards(const fs::path& root, const fs::path& kept) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root, error))
    if (entry.path() != kept) fs::remove_all(entry.path(), error);
}

// The cache first, as it outlasts a session; the runtime folder, in memory, when the cache
// cannot take the guard (a full disk, a read-only home): the guard also carries the pages' calls
// to the program, so without it the feed would stop too.
std::vector<fs::path> navigation_guard_roots() {
  std::vector<fs::path> roots;
  for (const char* base : {g_get_user_cache_dir(), g_get_user_runtime_dir()})
    if (auto folder = app_folder(base)) roots.push_back(*folder / "web-extensions");
  return roots;
}

}  // namespace

GuardPlacement place_navigation_guard(const fs::path& root, std::string_view guard) {
  const fs::path folder = root / content_name(guard);
  if (auto problem = make_private_folder(root))
    return {.folder = std::nullopt, .problem = std::move(problem)};
  if (auto problem = make_private_folder(folder))
    return {.folder = std::nullopt, .problem = std::move(problem)};
  const fs::path file = folder / guard_file_name;
  if (read_whole(file, guard.size()) != guard && !write_file_atomically(file, guard))
    return {.folder = std::nullopt, .problem = "cannot write " + file.string()};
  return {.folder = folder, .problem = std::nullopt};
}

GuardPlacement place_navigation_guard_in(const std::vector<fs::path>& roots,
                                         std::string_view guard) {
  std::string problems;
  for (const fs::path& root : roots) {
    GuardPlacement placed = place_navigation_guard(root, guard);
    if (placed.folder) return placed;
    problems += (problems.empty() ? "" : "; ") + *placed.problem;
  }
  return {.folder = std::nullopt,
          .problem = problems.empty() ? "no folder to write it in" : problems};
}

std::optional<fs::path> write_navigation_guard() {
  // Once written, the guard stays where the engine was told to look.
  static std::vector<fs::path> roots = navigation_guard_roots();
  GuardPlacement placed = place_navigation_guard_in(roots, embedded_guard());
  if (!placed.folder) {
    std::fprintf(stderr,
                 "quorvane: the navigation guard cannot be written: %s; outside pages stay "
                 "closed and pages cannot call the program\n",
                 placed.problem->c_str());
    return std::nullopt;
  }
  roots = {placed.folder->parent_path()};
  return placed.folder;
}

void clear_other_navigation_guards(const fs::path& kept) {
  remove_other_guards(kept.parent_path(), kept);
}

}  // namespace qv::platform::internal
