// What the user is told about the main window's downloads: the desktop's notifications, the
// question before a quit that would cut them off, and the page's messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view download_saved_title = "Файл збережено";
inline constexpr std::string_view downloads_interrupted_title = "Завантаження перервано";
inline constexpr std::string_view download_again_label = "Завантажити знову";
// The last line of the interrupted downloads' notice when it names only the first few.
std::string more_interrupted_text(std::size_t more);

inline constexpr std::string_view quit_during_downloads_title = "Завантаження ще триває";
inline constexpr std::string_view quit_during_downloads_text =
    "Якщо вийти зараз, завантаження буде перервано.";
inline constexpr std::string_view quit_during_downloads_accept = "Вийти";
inline constexpr std::string_view quit_during_downloads_reject = "Скасувати";

// The page calls that show a download's start and failure; harmless on pages without them.
std::string download_started_script();
std::string download_failed_script();

}  // namespace qv
