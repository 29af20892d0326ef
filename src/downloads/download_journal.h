// What the running downloads have put on disk, written down as they go, so that however the
// program ends (a quit, a signal, a crash, a power cut) nothing half done stays under a
// download's name. Each process keeps its own journal, held by a lock while it runs, so a
// program that starts while an earlier one still runs (an update hands over that way) leaves
// the earlier one's downloads alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Which file a path named when it was looked at, and how big it was.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  bool operator==(const FileIdentity&) const = default;
  bool same_file(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

// The regular file at the path itself (a link is not followed); nothing for anything else.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// Where the engine writes a download until it is whole: the path plus the engine's suffix.
std::filesystem::path partial_path_of(const std::filesystem::path& path);

struct JournalEntry {
  std::string source_url;      // where it came from; empty when it cannot be fetched again
  std::filesystem::path path;  // the name it was to be saved under, reserved by an empty file
  std::optional<FileIdentity> reserved;  // that empty file, as last seen
  std::optional<FileIdentity> partial;   // the engine's partial, once it made one
  bool interrupted = false;              // the program ended while it ran and removed what it left
  bool operator==(const JournalEntry&) const = default;
};

// What the files of a download's entry are now.
struct FilesNow {
  std::optional<FileIdentity> at_path;
  std::optional<FileIdentity> at_partial;
};

// What is done with an entry's files once its program has ended.
struct Settlement {
  bool remove_reserved = false;
  bool remove_partial = false;
  bool completed = false;  // the engine had moved the whole file under the name
  bool operator==(const Settlement&) const = default;
};

// Only what the entry recorded goes: the reserving empty file while it is still that file with
// that size, the partial while it is still that file (it grows, so its size is not compared).
// A file under the name that is the partial itself is the finished download and stays.
Settlement settle(const JournalEntry& entry, const FilesNow& now);

std::string journal_text(const std::vector<JournalEntry>& entries);
// Entries that cannot be read are left out: what they name stays on disk.
std::vector<JournalEntry> parse_journal(std::string_view text);

// This process's journal in `folder` (none on disk without one). Event-loop thread only.
class DownloadJournal {
 public:
  DownloadJournal(std::optional<std::filesystem::path> folder, long process_id);
  ~DownloadJournal();
  DownloadJournal(const DownloadJournal&) = delete;
  DownloadJournal& operator=(const DownloadJournal&) = delete;

  // The host reserved `path` with an empty file for a download from `source_url`.
  void started(const std::string& source_url, const std::filesystem::path& path);
  // The engine made the download's files: its own empty file under the name and its partial.
  void created(const std::filesystem::path& path);
  // The download ended. One that failed leaves nothing of what the entry recorded.
  void ended(const std::filesystem::path& path, bool success);
  bool any_running() const;
  // The program ends under the running downloads: what they left goes, and they are recorded
  // as interrupted (those that were whole already are simply done).
  void interrupt_running();

  const std::vector<JournalEntry>& entries() const { return entries_; }

 private:
  void write();

  std::optional<std::filesystem::path> folder_;
  std::string name_;  // the files of this process in the folder: "<name>.json", "<name>.lock"
  int lock_fd_ = -1;
  std::vector<JournalEntry> entries_;
};

// The journals of earlier runs whose program has ended: removes what their downloads left (as
// `settle` decides) and the journals themselves. Answers the downloads they interrupted.
std::vector<JournalEntry> settle_earlier_runs(const std::filesystem::path& folder);

}  // namespace qv
