// What the program does with the main window's downloads: it picks where each one is saved,
// remembers the paths for the page's open and reveal buttons, and tells the page (and, when
// the window is in the background, the desktop) how the download ended.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell.h"
#include "downloads/download_journal.h"
#include "platform/platform.h"

namespace qv {

// The folder downloads go to: the desktop's Downloads folder, else ~/Downloads, else the
// temporary folder. The first two are created when missing; one that cannot be is skipped.
std::filesystem::path download_folder(const std::optional<std::filesystem::path>& user_downloads,
                                      const std::optional<std::filesystem::path>& home);

// Where the program keeps its journals of running downloads.
std::optional<std::filesystem::path> download_journal_folder();

// A download starts: reserves its path in `folder` and records it, in the run's set and in the
// journal, then tells the page. Nothing when no name is free: the download is then refused.
std::optional<std::filesystem::path> start_download(Shell& shell, DownloadJournal& journal,
                                                    const std::filesystem::path& folder,
                                                    std::string_view source_url,
                                                    std::string_view proposed_name);

// A download ended. A failed one leaves nothing under its name (not even the reserved, empty
// file, while it is still empty) nor its partial, and the page shows the failure; a saved one is
// offered to the page, and announced on the desktop unless the main window has the focus.
void finish_download(Shell& shell, DownloadJournal& journal,
                     const std::optional<std::filesystem::path>& path, bool success);

// The program ends now, however it was asked to: running downloads are stopped, what they left
// is removed and they are recorded as interrupted. Needs no more turns of the event loop.
void end_running_downloads(DownloadJournal& journal);

// At start: removes what downloads interrupted in earlier runs left behind, and tells the user
// in one notification, whose button downloads them again in the main window.
void settle_interrupted_downloads();

// The user asked to quit: at once when no download runs, else once they agree.
void quit_unless_user_keeps_downloads(const DownloadJournal& journal, std::function<void()> quit);
platform::Question quit_during_downloads_question();

// The notification's text: the names of the interrupted downloads, one a line, the first few.
std::string interrupted_downloads_text(const std::vector<JournalEntry>& interrupted);

// How far a running download is, and that it stopped: the launcher shows the combined
// progress and the tray tooltip that downloads run, until the last one stops.
void note_download_progress(Shell& shell, std::uint64_t download, const DownloadProgress& progress);
void note_download_stopped(Shell& shell, std::uint64_t download);

// The page call that offers a saved download, as a script text for the main window.
std::string download_saved_script(const std::filesystem::path& path);

}  // namespace qv
