/*
 * Checks the record of running downloads that lets a later start clean up after a run that ended
 * early. A download is entered with started(), completed with created() once the engine has made
 * its files, and closed with ended(). settle_earlier_runs() then reads the journals that no live
 * program holds, removes the leftovers and returns the downloads that were cut off. Files are
 * matched by device, inode and size rather than by name, so that a user's file under the same name
 * survives.
 */
#include "downloads/download_journal.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_folder.h"

namespace qv {
namespace {

using test::TempFolder;
namespace fs = std::filesystem;

// The stream is a temporary, so the file is closed and its text written out before the function
// returns.
void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string read(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What the next start does with a download's files, by what it recorded and what is there now.
TEST(DownloadJournal, RemovesOnlyTheFilesItRecordedAsTheyWere) {
  // Device and inode together say which file it is, and the size whether it has changed. The
  // variants below each differ in one or two of these.
  const FileIdentity reserved{.device = 1, .inode = 10, .size = 0};
  const FileIdentity partial{.device = 1, .inode = 11, .size = 4096};
  const FileIdentity partial_grown{.device = 1, .inode = 11, .size = 9000};
  const FileIdentity partial_finished{.device = 1, .inode = 11, .size = 50000};
  const FileIdentity someone_elses{.device = 1, .inode = 12, .size = 0};
  const FileIdentity reserved_written_to{.device = 1, .inode = 10, .size = 7};
  const FileIdentity same_inode_other_disk{.device = 2, .inode = 10, .size = 0};
  struct Case {
    const char* what;
    bool partial_recorded;
    FilesNow now;
    Settlement expected;
  };
  // The reserved file must match in full, size included: 7 bytes in place of 0 mean that someone
  // wrote to it. The partial needs only the same device and inode, because it grows, here from
  // 4096 to 9000. If the recorded partial's inode 11 is found under the final name, the engine had
  // already moved the finished file there, so the download is complete and nothing is removed, not
  // even a stranger's file at the partial's place.
  const Case cases[] = {
      {"both as recorded, the partial grown since",
       true,
       {.at_path = reserved, .at_partial = partial_grown},
       {.remove_reserved = true, .remove_partial = true}},
      {"the name's file replaced by another one",
       true,
       {.at_path = someone_elses, .at_partial = partial},
       {.remove_reserved = false, .remove_partial = true}},
      {"the empty file written to since",
       true,
       {.at_path = reserved_written_to, .at_partial = std::nullopt},
       {}},
      {"the same inode number on another file system",
       true,
       {.at_path = same_inode_other_disk, .at_partial = std::nullopt},
       {}},
      {"another program's partial under the engine's name",
       true,
       {.at_path = reserved, .at_partial = someone_elses},
       {.remove_reserved = true, .remove_partial = false}},
      {"the partial was never recorded",
       false,
       {.at_path = reserved, .at_partial = partial},
       {.remove_reserved = true, .remove_partial = false}},
      {"the whole file moved under the name",
       true,
       {.at_path = partial_finished, .at_partial = std::nullopt},
       {.completed = true}},
      {"the whole file under the name, something else at the partial's",
       true,
       {.at_path = partial_finished, .at_partial = someone_elses},
       {.completed = true}},
      {"nothing left", true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const JournalEntry entry{.source_url = "https://q.ua/files/1",
                             .path = "/home/u/Downloads/report.pdf",
                             .reserved = reserved,
                             .partial = c.partial_recorded ? std::optional(partial) : std::nullopt,
                             .interrupted = false};
    EXPECT_EQ(settle(entry, c.now), c.expected);
  }
  // Without a recorded empty file, nothing under the name is taken for it.
  const JournalEntry unrecorded{.source_url = "",
                                .path = "/home/u/Downloads/report.pdf",
                                .reserved = std::nullopt,
                                .partial = std::nullopt,
                                .interrupted = true};
  // The file there is empty and looks like a reservation, but with no recorded identity to compare
  // it with it has to stay.
  EXPECT_EQ(settle(unrecorded, {.at_path = reserved, .at_partial = std::nullopt}), Settlement{});
}

TEST(DownloadJournal, TextKeepsEveryEntryAndDropsUnreadableOnes) {
  const std::vector<JournalEntry> entries = {
      {.source_url = "https://q.ua/files/1",
       .path = "/home/u/Downloads/Звіт (1).pdf",
       .reserved = FileIdentity{1, 10, 0},
       .partial = FileIdentity{1, 11, 0},
       .interrupted = false},
      {.source_url = "",
       .path = "/home/u/Downloads/b.txt",
       .reserved = FileIdentity{1, 12, 0},
       .partial = std::nullopt,
       .interrupted = true},
  };
  EXPECT_EQ(parse_journal(journal_text(entries)), entries);
  // A journal cut off in the middle of writing, or one with another shape, yields an empty list
  // instead of an error.
  EXPECT_TRUE(parse_journal("{\"downloads\":[").empty());
  EXPECT_TRUE(parse_journal("[]").empty());
  // One bad entry does not spoil the rest: the first has nothing but a path and is dropped, while
  // the second lacks only the file identities, which are optional.
  const auto partly = parse_journal(
      R"({"downloads":[{"path":"/x"},{"source":"","path":"/y","interrupted":true}]})");
  ASSERT_EQ(partly.size(), 1u);
  EXPECT_EQ(partly[0].path, "/y");
}

class JournalFolder : public ::testing::Test {
 protected:
  fs::path journals() const { return root.path() / "journals"; }
  fs::path downloads() const { return root.path() / "Downloads"; }
  // The journals folder is left out on purpose: DownloadJournal has to create it itself.
  void SetUp() override { fs::create_directories(downloads()); }

  // Stands in for the engine: its own empty file under the name and its partial beside it.
  void engine_creates(const fs::path& path) {
    // Removing the file before writing it again makes a new file, possibly with another inode. The
    // identity taken by started() may then be out of date, which is why the tests call created()
    // afterwards.
    fs::remove(path);
    write(path, "");
    write(partial_path_of(path), "first bytes");
  }

  TempFolder root;
};

TEST_F(JournalFolder, AnEndWhileDownloadsRunRemovesTheirFilesAndTheNextStartNamesThem) {
  const fs::path running = downloads() / "running.pdf";
  const fs::path saved = downloads() / "saved.pdf";
  {
    // The journal lives in an inner block so that it is gone, and its lock with it, before the
    // next start is played; a journal still held would be skipped.
    DownloadJournal journal(journals(), 4242);
    for (const fs::path& path : {running, saved}) {
      write(path, "");
      // The empty file must exist by now, since started() records its identity.
      journal.started("https://q.ua/files/" + path.filename().string(), path);
      engine_creates(path);
      journal.created(path);
    }
    EXPECT_TRUE(journal.any_running());
    // A finished engine moves its partial over the reserved name; ended() is called after that,
    // with the whole file in place.
    fs::rename(partial_path_of(saved), saved);
    journal.ended(saved, true);
    // The successful download has left the journal on disk, whose file is named after the number
    // given to the constructor, so just the running one remains.
    ASSERT_EQ(parse_journal(read(journals() / "4242.json")).size(), 1u);

    // This removes the files of the running download at once but keeps its entry, marked as
    // interrupted, so that the next start can still name it.
    journal.interrupt_running();
    EXPECT_FALSE(journal.any_running());
    EXPECT_FALSE(fs::exists(running));
    EXPECT_FALSE(fs::exists(partial_path_of(running)));
    EXPECT_EQ(read(saved), "first bytes");
  }
  const auto interrupted = settle_earlier_runs(journals());
  ASSERT_EQ(interrupted.size(), 1u);
  EXPECT_EQ(interrupted[0].path, running);
  EXPECT_EQ(interrupted[0].source_url, "https://q.ua/files/running.pdf");
  EXPECT_TRUE(fs::is_empty(journals()));
  // Settling uses the journal up, so a second start has nothing to report.
  EXPECT_TRUE(settle_earlier_runs(journals()).empty()) << "told once";
}

TEST_F(JournalFolder, APowerCutLeavesWhatTheNextStartRemoves) {
  const fs::path path = downloads() / "cut.pdf";
  const fs::path kept = downloads() / "kept.pdf";
  {
    DownloadJournal journal(journals(), 4243);
    for (const fs::path& p : {path, kept}) {
      write(p, "");
      journal.started("https://q.ua/files/x", p);
      engine_creates(p);
      journal.created(p);
    }
    // The journal's lock goes with the process; its files stay as they were.
  }
  // Meanwhile the user saved a file of their own under the second name.
  fs::remove(kept);
  // The file system may give this file the inode just freed, but its 14 bytes do not match the
  // recorded size of 0, so it is not taken for the reserved file.
  write(kept, "the user's own");
  // Both count as interrupted, although one name now holds another file: neither recorded partial
  // was found under its final name.
  EXPECT_EQ(settle_earlier_runs(journals()).size(), 2u);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(partial_path_of(path)));
  EXPECT_EQ(read(kept), "the user's own");
  // The two files of a download are judged separately, so the partial goes even though the file
  // under the name is kept.
  EXPECT_FALSE(fs::exists(partial_path_of(kept)));
}

TEST_F(JournalFolder, AJournalOfAProgramStillRunningIsLeftAlone) {
  const fs::path path = downloads() / "busy.pdf";
  DownloadJournal journal(journals(), 4244);
  write(path, "");
  journal.started("https://q.ua/files/busy", path);
  engine_creates(path);
  journal.created(path);

  // The journal object is still alive and holds its lock, so this call must neither report the
  // download nor touch its files.
  EXPECT_TRUE(settle_earlier_runs(journals()).empty());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(fs::exists(partial_path_of(path)));
  EXPECT_TRUE(fs::exists(journals() / "4244.json"));
}

TEST_F(JournalFolder, AFailedDownloadLeavesNothingItRecorded) {
  const fs::path path = downloads() / "failed.pdf";
  DownloadJournal journal(journals(), 4245);
  write(path, "");
  journal.started("https://q.ua/files/failed", path);
  engine_creates(path);
  journal.created(path);
  // This was the last entry, so besides the download's two files the journal's own files have to
  // go.
  journal.ended(path, false);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(partial_path_of(path)));
  EXPECT_FALSE(journal.any_running());
  EXPECT_TRUE(fs::is_empty(journals())) << "nothing runs, so no journal and no lock";
}

TEST_F(JournalFolder, NeitherLinksNorTheirTargetsAreRemoved) {
  const fs::path path = downloads() / "linked.pdf";
  const fs::path target = root.path() / "elsewhere.pdf";
  {
    DownloadJournal journal(journals(), 4246);
    write(path, "");
    journal.started("https://q.ua/files/linked", path);
  }
  // The target is empty, like the recorded file, so a check that followed the link would see a
  // matching size.
  write(target, "");
  fs::remove(path);
  fs::create_symlink(target, path);
  // The download is still reported as interrupted; what is found at its path affects the removal,
  // not the report.
  EXPECT_EQ(settle_earlier_runs(journals()).size(), 1u);
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_TRUE(fs::exists(target));
}

TEST_F(JournalFolder, OnlyAddressesTheEngineCanFetchAgainAreKept) {
  DownloadJournal journal(journals(), 4247);
  // A web address is kept whole, query included. Blob and data addresses are stored as an empty
  // text, since a blob address means nothing once its page is gone.
  const std::pair<const char*, const char*> cases[] = {
      {"https://q.ua/files/a?x=1", "https://q.ua/files/a?x=1"},
      {"blob:https://q.ua/8c4e", ""},
      {"data:text/plain,abc", ""},
  };
  int n = 0;
  for (const auto& [source, kept] : cases) {
    const fs::path path = downloads() / ("f" + std::to_string(n++));
    write(path, "");
    journal.started(source, path);
    // The downloads are never ended, so the entries pile up in order and the last one belongs to
    // this case.
    EXPECT_EQ(journal.entries().back().source_url, kept) << source;
  }
}

}  // namespace
}  // namespace qv
