// Closing the main window hides it; coming back to it opens the last notification's page.
// The cabinet's theme choice is remembered across runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/shell.h"
#include "platform/platform.h"

namespace qv {

inline constexpr std::string_view background_notice_title = "Кворвейн працює у фоні";
inline constexpr std::string_view background_notice_body =
    "Сповіщення про тендери надходитимуть далі. Вийти — через значок у треї.";

// Returns true when the event (a close request) is cancelled.
bool handle_window_event(Shell& shell, const std::string& window_label,
                         platform::WindowEvent event);

std::optional<std::filesystem::path> theme_file_path();
void load_theme(Shell& shell);
void remember_theme(Shell& shell, std::string_view text);

}  // namespace qv
