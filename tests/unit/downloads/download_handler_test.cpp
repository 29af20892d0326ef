/*
 * Follows a download through the handler: picking the folder, reserving a name, recording it, and
 * cleaning up when it ends. start_download creates an empty file under the chosen name, adds the
 * path to the shell's set and enters it in the journal; finish_download takes that path back with
 * the outcome. The tests use real temporary folders, because the reservation is a file on disk.
 * The texts for the user and the script for the page are checked as plain strings.
 */
#include "downloads/download_handler.h"

#include <gtest/gtest.h>

#include <fstream>

#include "downloads/file_names.h"
#include "platform/platform.h"
#include "temp_folder.h"

namespace qv {
namespace {

using test::TempFolder;

// The set is searched while its lock is held, and just the bool leaves the lambda, so no reference
// to the shared set outlives the lock.
bool saved_in_run(const Shell& shell, const std::filesystem::path& path) {
  return shell.downloads.with_lock([&](const auto& paths) { return paths.contains(path); });
}

TEST(DownloadFolder, DesktopFolderThenHomeDownloadsThenTemporary) {
  TempFolder root;
  const auto xdg = root.path() / "Завантаження";
  const auto home = root.path() / "home";
  std::filesystem::create_directory(home);

  // The folder does not exist yet; the call itself has to create it.
  EXPECT_EQ(download_folder(xdg, home), xdg);
  EXPECT_TRUE(std::filesystem::is_directory(xdg));

  // Without a desktop folder the files still go somewhere that survives a reboot.
  EXPECT_EQ(download_folder(std::nullopt, home), home / "Downloads");
  EXPECT_TRUE(std::filesystem::is_directory(home / "Downloads"));

  // Folders that cannot be created, or are files, are passed over.
  const auto file = root.path() / "plain-file";
  std::ofstream(file) << "x";
  // A folder cannot be made below a plain file, so the home folder is next in line.
  EXPECT_EQ(download_folder(file / "Downloads", home), home / "Downloads");
  // Here the home is a plain file as well, so neither candidate can be used and the system's
  // temporary folder is left.
  EXPECT_EQ(download_folder(file, file), std::filesystem::temp_directory_path());
}

TEST(DownloadHandler, StartReservesTheCleanedNameAndRemembersIt) {
  TempFolder folder;
  Shell shell;
  DownloadJournal journal(folder.path() / "journal", 1);
  // The escaped name decodes to "акт.pdf", the same as the plain name of the second call. The two
  // collide only if decoding happens before the free name is looked for.
  const auto first = start_download(shell, journal, folder.path(), "http://q.ua/files/x",
                                    "%D0%B0%D0%BA%D1%82.pdf");
  const auto second =
      start_download(shell, journal, folder.path(), "http://q.ua/files/x", "акт.pdf");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, folder.path() / "акт.pdf");
  EXPECT_EQ(*second, folder.path() / "акт (1).pdf");
  EXPECT_TRUE(std::filesystem::exists(*first));
  EXPECT_TRUE(saved_in_run(shell, *first));
  EXPECT_TRUE(saved_in_run(shell, *second));
  // Both are in the journal before the engine writes anything.
  ASSERT_EQ(journal.entries().size(), 2u);
  EXPECT_EQ(journal.entries()[1].path, *second);
  // The journal must hold the identity of the very file that was reserved, as a later cleanup
  // recognises the file by it and not by its name.
  EXPECT_EQ(journal.entries()[1].reserved, file_identity(*second));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "journal" / "1.json"));
}

TEST(DownloadHandler, LongNamesLeaveRoomForTheEnginesPartialFile) {
  TempFolder folder;
  Shell shell;
  DownloadJournal journal(std::nullopt, 1);
  const std::string suffix(platform::partial_download_suffix());
  // The loop counts bytes: 296 letters "a" or 148 letters "д", and 300 bytes with the extension.
  // The engine's partial file appends its suffix to the name, so the name alone staying within the
  // limit would not be enough.
  for (const std::string letter : {"a", "д"}) {
    std::string name;
    while (name.size() < 296) name += letter;
    const auto path = start_download(shell, journal, folder.path(), "http://q.ua/f", name + ".txt");
    ASSERT_TRUE(path) << letter;
    EXPECT_TRUE(path->filename().string().ends_with(".txt"));
    EXPECT_LE(path->filename().string().size() + suffix.size(), file_name_limit);
    EXPECT_TRUE(std::filesystem::exists(*path));
  }
}

TEST(DownloadHandler, FailedDownloadLeavesNoFileUnderItsName) {
  TempFolder folder;
  Shell shell;
  DownloadJournal journal(std::nullopt, 1);
  const auto path =
      start_download(shell, journal, folder.path(), "http://q.ua/files/report.pdf", "");
  ASSERT_TRUE(path);
  // The reserved file is still empty, so after a failure it can be removed without losing
  // anything.
  finish_download(shell, journal, *path, false);
  EXPECT_FALSE(std::filesystem::exists(*path));
  EXPECT_FALSE(journal.any_running());
  // The path stays known; the file commands see that nothing is there any more.
  EXPECT_TRUE(saved_in_run(shell, *path));
}

TEST(DownloadHandler, AFailureNeverRemovesAFileWithContent) {
  TempFolder folder;
  Shell shell;
  DownloadJournal journal(std::nullopt, 1);
  const auto path = folder.path() / "report.pdf";
  std::ofstream(path) << "a file that was there";
  // This path never went through start_download, so the journal has no entry for it, and the file
  // is not empty. Deleting by name alone would destroy it.
  finish_download(shell, journal, path, false);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(DownloadHandler, QuittingAsksOnlyWhileADownloadRuns) {
  TempFolder folder;
  Shell shell;
  DownloadJournal journal(std::nullopt, 1);
  int quits = 0;
  // With nothing running there is nothing to ask, so the callback has run by the time the call
  // returns.
  quit_unless_user_keeps_downloads(journal, [&quits] { ++quits; });
  EXPECT_EQ(quits, 1);
  const auto path = start_download(shell, journal, folder.path(), "http://q.ua/f", "a.txt");
  ASSERT_TRUE(path);
  EXPECT_TRUE(journal.any_running());
  // The download has to end before the next attempt to quit; while it runs the user would be
  // asked.
  finish_download(shell, journal, *path, true);
  quit_unless_user_keeps_downloads(journal, [&quits] { ++quits; });
  EXPECT_EQ(quits, 2);
}

TEST(DownloadHandler, TheInterruptedAreNamedOneALineTheFirstFive) {
  std::vector<JournalEntry> interrupted;
  for (const std::string name : {"Звіт.pdf", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "g.txt"})
    interrupted.push_back({.source_url = "",
                           .path = "/dl/" + name,
                           .reserved = std::nullopt,
                           .partial = std::nullopt,
                           .interrupted = true});
  EXPECT_EQ(interrupted_downloads_text({interrupted.begin(), interrupted.begin() + 2}),
            "Звіт.pdf\nb.txt");
  // Of the seven names five are listed, and the last line counts the remaining 7 - 5 = 2.
  EXPECT_EQ(interrupted_downloads_text(interrupted),
            "Звіт.pdf\nb.txt\nc.txt\nd.txt\ne.txt\nі ще 2");
}

TEST(DownloadHandler, SavedCallCarriesPathAndNameAsStringLiterals) {
  // The names become JavaScript literals in double quotes, so a double quote is escaped while an
  // apostrophe can stay. The && in front makes the script do nothing on a page that has not
  // defined the function.
  EXPECT_EQ(
      download_saved_script("/home/u/Downloads/it's \"q\".pdf"),
      R"(window.__qvDownloaded&&window.__qvDownloaded("/home/u/Downloads/it's \"q\".pdf","it's \"q\".pdf"))");
  // The byte FF cannot occur in UTF-8. It is replaced by U+FFFD, bytes EF BF BD, in both
  // arguments, so the script stays valid text.
  EXPECT_EQ(download_saved_script("/dl/\xFF.txt"),
            "window.__qvDownloaded&&window.__qvDownloaded(\"/dl/"
            "\xEF\xBF\xBD.txt\",\"\xEF\xBF\xBD.txt\")");
}

}  // namespace
}  // namespace qv
