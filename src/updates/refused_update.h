// The version that was installed and put back because it did not work: the program does not
// install it again on the same day, so a broken release cannot restart it over and over.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct RefusedUpdate {
  std::string version;
  std::string day;  // the local date it was put back, "YYYY-MM-DD"
};

inline constexpr std::string_view refused_update_file_name = "refused-update.txt";

// The record's text, "<version> <day>" and a line break, and back; nullopt for anything else.
std::string refused_update_text(const RefusedUpdate& refused);
std::optional<RefusedUpdate> parse_refused_update(std::string_view text);

// Whether `version` is the one put back on `today`; another version is accepted.
bool refuses(const std::optional<RefusedUpdate>& refused, std::string_view version,
             std::string_view today);
// The local date of `when`, "YYYY-MM-DD".
std::string local_day(std::chrono::system_clock::time_point when);

// The record in the program's own folder; nullopt without one, or when unreadable.
std::optional<RefusedUpdate> read_refused_update(const std::filesystem::path& path);
// Replaces the record atomically, readable by the user alone. False on failure.
bool remember_refused_update(const std::filesystem::path& path, const RefusedUpdate& refused);

}  // namespace qv
