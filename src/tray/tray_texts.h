// What the tray's menu says.
#pragma once

#include <string_view>

namespace qv {

// Holds the Ukrainian menu labels as compile-time views of string literals, valid for the whole
// run; `inline` gives the sources that include the header one shared definition of each.
inline constexpr std::string_view open_item_label = "Відкрити Кворвейн";
inline constexpr std::string_view funnel_item_label = "Воронка";
inline constexpr std::string_view monitor_item_label = "Запустити моніторинг зараз";
inline constexpr std::string_view reload_item_label = "Оновити сторінку";
inline constexpr std::string_view autostart_item_label = "Запускати разом із системою";
inline constexpr std::string_view update_item_label = "Перевірити оновлення";
inline constexpr std::string_view quit_item_label = "Вийти";

}  // namespace qv
