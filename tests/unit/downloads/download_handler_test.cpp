/*
 * Follows a download from choosing its folder to its end, on real temporary folders.
 * start_download cleans the name, reserves a path by creating the file and records it in the
 * shell; finish_download then settles what happens to that file. The last test covers the script
 * that tells the page about a saved file.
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

// The set of paths is read only inside with_lock, and just the yes or no leaves the lock.
bool saved_in_run(const Shell& shell, const std::filesystem::path& path) {
  return shell.downloads.with_lock([&](const auto& paths) { return paths.contains(path); });
}

TEST(DownloadFolder, DesktopFolderThenHomeDownloadsThenTemporary) {
  TempFolder root;
  const auto xdg = root.path() / "Завантаження";
  const auto home = root.path() / "home";
  std::filesystem::create_directory(home);

  // The desktop folder does not exist yet, so this call has to create it.
  EXPECT_EQ(download_folder(xdg, home), xdg);
  EXPECT_TRUE(std::filesystem::is_directory(xdg));

  // Without a desktop folder the files still go somewhere that survives a reboot.
  EXPECT_EQ(download_folder(std::nullopt, home), home / "Downloads");
  EXPECT_TRUE(std::filesystem::is_directory(home / "Downloads"));

  // Folders that cannot be created, or are files, are passed over.
  const auto file = root.path() / "plain-file";
  std::ofstream(file) << "x";
  // A folder cannot be created below a plain file, so the home folder is next. In the line after,
  // both choices fail and the temporary folder remains.
  EXPECT_EQ(download_folder(file / "Downloads", home), home / "Downloads");
  EXPECT_EQ(download_folder(file, file), std::filesystem::temp_directory_path());
}

TEST(DownloadHandler, StartReservesTheCleanedNameAndRemembersIt) {
  TempFolder folder;
  Shell shell;
  // The escaped name decodes to the same name as the second one, so the second download must get
  // the suffix (1).
  const auto first =
      start_download(shell, folder.path(), "http://q.ua/files/x", "%D0%B0%D0%BA%D1%82.pdf");
  const auto second = start_download(shell, folder.path(), "http://q.ua/files/x", "акт.pdf");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, folder.path() / "акт.pdf");
  EXPECT_EQ(*second, folder.path() / "акт (1).pdf");
  EXPECT_TRUE(std::filesystem::exists(*first));
  EXPECT_TRUE(saved_in_run(shell, *first));
  EXPECT_TRUE(saved_in_run(shell, *second));
}

TEST(DownloadHandler, LongNamesLeaveRoomForTheEnginesPartialFile) {
  TempFolder folder;
  Shell shell;
  const std::string suffix(platform::partial_download_suffix());
  // Both letters give names of 300 bytes: 296 of one-byte or two-byte letters plus the extension.
  // The limit counts bytes, not characters.
  for (const std::string letter : {"a", "д"}) {
    std::string name;
    while (name.size() < 296) name += letter;
    const auto path = start_download(shell, folder.path(), "http://q.ua/f", name + ".txt");
    ASSERT_TRUE(path) << letter;
    EXPECT_TRUE(path->filename().string().ends_with(".txt"));
    EXPECT_LE(path->filename().string().size() + suffix.size(), file_name_limit);
    EXPECT_TRUE(std::filesystem::exists(*path));
  }
}

TEST(DownloadHandler, FailedDownloadLeavesNoFileUnderItsName) {
  TempFolder folder;
  Shell shell;
  const auto path = start_download(shell, folder.path(), "http://q.ua/files/report.pdf", "");
  ASSERT_TRUE(path);
  // The reserved file is still empty, so the failure removes it.
  finish_download(shell, *path, false);
  EXPECT_FALSE(std::filesystem::exists(*path));
  // The path stays known; the file commands see that nothing is there any more.
  EXPECT_TRUE(saved_in_run(shell, *path));
}

TEST(DownloadHandler, AFailureNeverRemovesAFileWithContent) {
  TempFolder folder;
  Shell shell;
  const auto path = folder.path() / "report.pdf";
  std::ofstream(path) << "a file that was there";
  // The path was never reserved through start_download, and its content alone must protect the
  // file.
  finish_download(shell, path, false);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(DownloadHandler, SavedCallCarriesPathAndNameAsStringLiterals) {
  // The && guard skips the call when the page has not defined the function. Double quotes are
  // escaped, and the apostrophe may stay.
  EXPECT_EQ(
      download_saved_script("/home/u/Downloads/it's \"q\".pdf"),
      R"(window.__qvDownloaded&&window.__qvDownloaded("/home/u/Downloads/it's \"q\".pdf","it's \"q\".pdf"))");
  // The byte FF is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD, in both arguments.
  EXPECT_EQ(download_saved_script("/dl/\xFF.txt"),
            "window.__qvDownloaded&&window.__qvDownloaded(\"/dl/"
            "\xEF\xBF\xBD.txt\",\"\xEF\xBF\xBD.txt\")");
}

}  // namespace
}  // namespace qv
