// What the user reads of the updates room: why an update could not be fetched, installed or
// handed over, and what became of the previous program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qv::platform::updates::internal {

// "30 с".
std::string seconds_text(long seconds);

// The update server's answers that are not the document or package asked for.
inline constexpr const char* redirected_to_wrong_address =
    "сервер оновлень перенаправив запит на неправильну адресу";
inline constexpr const char* redirected_too_often =
    "сервер оновлень перенаправляє запит забагато разів";
std::string redirected_elsewhere_text(const std::string& origin);
std::string no_connection_text(const std::string& error);
std::string server_status_text(unsigned status);
std::string wrong_update_address_text(const std::string& url);
std::string unreadable_answer_text(const std::string& error);
std::string answer_too_large_text(std::size_t limit_kib);
std::string download_failed_text(const std::string& error);

// Why the new program's self-check gave no answer.
std::string no_answer_within_text(long seconds);
std::string ended_by_signal_text(int signal);

// Why the update could not replace the program.
std::string folder_not_writable_text(const std::filesystem::path& folder);
std::string folder_write_failed_text(const std::filesystem::path& folder, const std::string& error);
std::string previous_not_kept_text(const std::string& error);

// Why a hand-over to the new program failed, and what became of the previous one, for the user.
enum class HandoverFailure { NotStarted, Ended, NoReport, NameNotReleased };
std::string handover_failure_text(HandoverFailure failure, const std::string& detail,
                                  const std::filesystem::path& program,
                                  const std::optional<std::string>& restore_problem);

}  // namespace qv::platform::updates::internal
