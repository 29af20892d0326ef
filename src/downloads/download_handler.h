// What the program does with the main window's downloads: it picks where each one is saved,
// remembers the paths for the page's open and reveal buttons, and tells the page (and, when
// the window is in the background, the desktop) how the download ended.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/shell.h"

namespace qv {

inline constexpr std::string_view download_saved_title = "Файл збережено";

// The folder downloads go to: the desktop's Downloads folder, else ~/Downloads, else the
// temporary folder. The first two are created when missing; one that cannot be is skipped.
std::filesystem::path download_folder(const std::optional<std::filesystem::path>& user_downloads,
                                      const std::optional<std::filesystem::path>& home);

// A download starts: reserves its path in `folder` and records it, then tells the page. Nothing
// when no name is free: the download is then refused.
std::optional<std::filesystem::path> start_download(Shell& shell,
                                                    const std::filesystem::path& folder,
                                                    std::string_view source_url,
                                                    std::string_view proposed_name);

// A download ended. A failed one leaves nothing under its name (not even the reserved, empty
// file, while it is still empty) and the page shows the failure; a saved one is offered to the
// page, and announced on the desktop unless the main window has the focus.
void finish_download(Shell& shell, const std::optional<std::filesystem::path>& path, bool success);

// How far a running download is, and that it stopped: the launcher shows the combined
// progress and the tray tooltip that downloads run, until the last one stops.
void note_download_progress(Shell& shell, std::uint64_t download, const DownloadProgress& progress);
void note_download_stopped(Shell& shell, std::uint64_t download);

// The page calls, as script texts for the main window.
std::string download_started_script();
std::string download_failed_script();
std::string download_saved_script(const std::filesystem::path& path);

}  // namespace qv
