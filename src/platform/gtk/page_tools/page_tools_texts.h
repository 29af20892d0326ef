// What the user reads of the page tools: the find bar, printing and the file chooser.
#pragma once

#include <string>

namespace qv::platform::internal {

// The find bar's field (its placeholder and its name for screen readers), the field's icons, and
// its buttons, named for screen readers and in their tooltips.
inline constexpr const char* find_field_text = "Знайти на сторінці";
inline constexpr const char* find_icon_name = "Пошук";
inline constexpr const char* clear_icon_name = "Очистити";
inline constexpr const char* previous_match_name = "Попередній збіг";
inline constexpr const char* next_match_name = "Наступний збіг";
inline constexpr const char* close_find_name = "Закрити пошук";

// The print dialog's title, and a failed print's message, button and detail.
inline constexpr const char* print_dialog_title = "Друк";
inline constexpr const char* print_failed_text = "Не вдалося надрукувати сторінку";
inline constexpr const char* print_failed_close = "Закрити";
std::string file_not_printed_text(const std::string& path);
std::string page_not_printed_text(const std::string& printer);

// The file chooser the toolkit shows where the desktop has no portal for it.
inline constexpr const char* choose_files_title = "Виберіть файли";
inline constexpr const char* choose_file_title = "Виберіть файл";
inline constexpr const char* choose_accept_label = "_Відкрити";
inline constexpr const char* choose_cancel_label = "_Скасувати";

}  // namespace qv::platform::internal
