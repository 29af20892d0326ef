// What the host's commands answer a page that the user may read: the reasons a call is refused.
#pragma once

#include <string_view>

namespace qv {

inline constexpr std::string_view file_not_found_text = "файл не знайдено";
inline constexpr std::string_view no_folder_text = "немає теки";
inline constexpr std::string_view forbidden_scheme_text = "заборонена схема";

}  // namespace qv
