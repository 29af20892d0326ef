// Shared between the updater's files and their tests.
#pragma once

#include "core/update_health_channel.h"
#include "platform/gtk/updates/install_texts.h"
#include "platform/gtk/updates/updates.h"
#include "platform/platform.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qv::platform::updates::internal {

struct PackageFile {
  int fd = -1;  // open for writing
  std::filesystem::path path;
};

// A new, empty temporary file beside `program`, so that the finished package can be renamed
// over it: the same folder is the same file system.
std::variant<PackageFile, std::string> create_package_file(const std::filesystem::path& program);

// Where the previous program waits while a restart into its replacement is under way.
std::filesystem::path previous_program_file(const std::filesystem::path& program);

// Puts the previous program back in place of `program`, and the hand-over's note goes; the
// reason when that fails.
std::optional<std::string> restore_previous_program(const std::filesystem::path& program);

// The note of a hand-over under way beside `program`: the swap it made, "<previous version>
// <installed version>" and a line break.
std::filesystem::path handover_note_file(const std::filesystem::path& program);
std::string handover_note_text(const Swap& swap);
std::optional<Swap> parse_handover_note(std::string_view text);
// A hand-over has ended with the installed program: the previous one and the note go.
void remove_finished_handover(const std::filesystem::path& program);

// What decides whether an update may replace the program file.
struct ProgramPlacement {
  std::filesystem::path program;  // absolute, links resolved
  bool folder_writable = false;
  bool listed_by_package_manager = false;
};
// Only a program outside the system's own folders (/usr but /usr/local, /bin, /sbin, /lib*)
// that no package lists, in a folder this process may write.
bool may_replace(const ProgramPlacement& placement);
// Whether a dpkg package lists `file` among its files, read from the lists in `info_folder`.
bool listed_by_package_manager(const std::filesystem::path& file,
                               const std::filesystem::path& info_folder = "/var/lib/dpkg/info");

inline constexpr const char* health_channel_variable = update_health_variable;
inline constexpr std::string_view healthy_report = "healthy\n";
// How long the new program must have run before it counts as working.
inline constexpr std::chrono::seconds healthy_run{30};

// Whether this process still owes the previous program its report: that program is kept
// beside this one until then.
bool health_report_pending();

}  // namespace qv::platform::updates::internal
