// What the user is told about updates: the desktop notifications of the tray's check and of
// the watch, the page call that shows the update banner, and why a check or an installation
// failed (the error a notice and the page's check show).
#pragma once

#include <string>
#include <string_view>

#include "updates/update_info.h"

namespace qv {

struct Notice {
  std::string title;
  std::string body;
};

// The answer to the tray's check, for every outcome; the failure itself is not shown.
Notice tray_notice(const UpdateInfo& outcome, std::string_view running_version);
// The tray's check where the system's package manager updates the program.
Notice package_manager_notice();
// The watch's announcement of a new version.
Notice watch_notice(std::string_view version);
// Why an installed version was put back after it did not work, and what runs now.
Notice put_back_notice(std::string_view version, std::string_view failure);
// Asks the cabinet page to show its update banner; harmless on pages without the bridge.
std::string banner_call(std::string_view version);

// Why a check or an installation failed.
// The manifest, for this program's `platform`.
inline constexpr std::string_view manifest_not_json_text =
    "відповідь сервера оновлень не є маніфестом JSON";
inline constexpr std::string_view manifest_without_version_text =
    "у маніфесті оновлень немає версії";
std::string manifest_version_not_semver_text(std::string_view version);
inline constexpr std::string_view manifest_without_platforms_text =
    "у маніфесті оновлень немає переліку платформ";
std::string manifest_without_build_text(std::string_view platform);
std::string build_without_package_text(std::string_view platform);
inline constexpr std::string_view manifest_signature_not_base64_text =
    "підпис у маніфесті оновлень не є текстом Base64";
// The key and the signature.
inline constexpr std::string_view bad_key_text = "відкритий ключ оновлень має неправильний формат";
inline constexpr std::string_view bad_signature_text =
    "файл підпису оновлення має неправильний формат";
inline constexpr std::string_view legacy_signature_text =
    "підпис оновлення зроблено застарілим способом (без геш-суми файлу), який програма не "
    "приймає";
inline constexpr std::string_view unsupported_signature_text =
    "підпис оновлення зроблено непідтримуваним алгоритмом";
inline constexpr std::string_view signature_not_checked_text =
    "не вдалося перевірити підпис оновлення";
inline constexpr std::string_view other_key_text =
    "оновлення підписане іншим ключем, ніж ключ програми";
inline constexpr std::string_view package_unreadable_text =
    "не вдалося прочитати завантажене оновлення";
inline constexpr std::string_view signature_mismatch_text =
    "підпис оновлення не відповідає завантаженому файлу";
inline constexpr std::string_view trusted_comment_invalid_text =
    "підпис довіреного коментаря оновлення недійсний";
// The downloaded program and its answer to "--version".
std::string package_not_prepared_text(std::string_view reason);
std::string self_check_failed_text(std::string_view reason);
std::string exit_status_text(int status);
std::string not_announced_version_text(std::string_view version);
// The updater itself.
inline constexpr std::string_view package_managed_text =
    "програму встановлено менеджером пакунків системи, тож оновлює її він";
inline constexpr std::string_view updater_misconfigured_text =
    "оновлювач програми налаштовано неправильно";
std::string update_step_failed_text(std::string_view what);
inline constexpr std::string_view update_step_failed_unknown_text =
    "під час оновлення сталася невідома помилка";
// Why the check offers no update while the announced version is refused.
std::string refusal_text(std::string_view version);

}  // namespace qv
