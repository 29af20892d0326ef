/*
 * Keeps a list of this process's downloads in memory and mirrors it to a JSON file, beside a lock
 * file held while the list has entries. A download goes through started, then created, then ended
 * or interrupt_running; created only fills in an entry that started made. A download's files are
 * removed after carry_out has compared their recorded identity with what lstat reports now, both
 * for this process and for earlier ones. settle_earlier_runs does that for journals whose lock no
 * running program holds.
 */
#include "downloads/download_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "platform/platform.h"
#include "url/url.h"

namespace qv {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::string_view journal_extension = ".json";
constexpr std::string_view lock_extension = ".lock";

// Only addresses the engine can fetch again are kept: a blob's is gone with its page, and a
// data address would carry the whole file into the journal.
bool can_fetch_again(const std::string& source_url) {
  const auto url = url::parse(source_url);
  return url && (url->scheme == "http" || url->scheme == "https");
}

json identity_json(const FileIdentity& identity) {
  return {{"device", identity.device}, {"inode", identity.inode}, {"size", identity.size}};
}

std::optional<FileIdentity> identity_from(const json& entry, const char* key) {
  // A missing key is normal and means no identity was recorded. A key with the wrong contents
  // throws, and parse_journal then drops the entry.
  if (!entry.contains(key)) return std::nullopt;
  const json& value = entry[key];
  return FileIdentity{value.at("device").get<std::uint64_t>(),
                      value.at("inode").get<std::uint64_t>(),
                      value.at("size").get<std::uint64_t>()};
}

json entry_json(const JournalEntry& entry) {
  json out = {{"source", entry.source_url},
              {"path", entry.path.string()},
              {"interrupted", entry.interrupted}};
  // An absent identity is left out rather than written as null, because identity_from expects an
  // object under a key that is present.
  if (entry.reserved) out["reserved"] = identity_json(*entry.reserved);
  if (entry.partial) out["partial"] = identity_json(*entry.partial);
  return out;
}

JournalEntry entry_from(const json& entry) {
  return {.source_url = entry.at("source").get<std::string>(),
          .path = entry.at("path").get<std::string>(),
          .reserved = identity_from(entry, "reserved"),
          .partial = identity_from(entry, "partial"),
          .interrupted = entry.at("interrupted").get<bool>()};
}

void remove_file(const fs::path& path) {
  // A file that is already gone, or cannot be removed, is passed over silently.
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Removes what the settlement allows; true when the download did not finish.
bool carry_out(const JournalEntry& entry) {
  const fs::path partial = partial_path_of(entry.path);
  // Both identities are taken before anything is removed. An entry marked interrupted whose files
  // are gone comes out as not completed, so a later start still reports it.
  const Settlement settlement =
      settle(entry, {.at_path = file_identity(entry.path), .at_partial = file_identity(partial)});
  if (settlement.remove_reserved) remove_file(entry.path);
  if (settlement.remove_partial) remove_file(partial);
  return !settlement.completed;
}

// Whether a program still runs that holds the lock file (which it does while it lives).
bool held_by_running_program(const fs::path& lock) {
  const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // No lock file means no running program: write() creates the lock before the journal and removes
  // it after.
  if (fd < 0) return false;
  // A shared lock conflicts with the exclusive one a running program holds, yet lets two starting
  // programs look at once. The kernel drops the lock when its holder dies, even in a crash.
  // Failures other than EWOULDBLOCK count as not held.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

std::string read_text(const fs::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(fd);
  return text;
}

// A journal's files share the name before its first dot: "<name>.json", "<name>.lock" and the
// temporary files of its atomic writes.
std::map<std::string, std::vector<fs::path>> files_by_journal(const fs::path& folder) {
  std::map<std::string, std::vector<fs::path>> journals;
  std::error_code error;
  // If the folder cannot be opened the iterator is at its end at once, and the map stays empty.
  for (const auto& item : fs::directory_iterator(folder, error)) {
    const std::string file = item.path().filename().string();
    // "123.json" and "123.lock" both go under "123". Listing everything first means no file is
    // removed during the iteration.
    journals[file.substr(0, file.find('.'))].push_back(item.path());
  }
  return journals;
}

}  // namespace

std::optional<FileIdentity> file_identity(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino),
                      static_cast<std::uint64_t>(info.st_size)};
}

fs::path partial_path_of(const fs::path& path) {
  fs::path partial = path;
  // += extends the file name itself, where / would make a child path: "a.png" with a suffix
  // ".part" becomes "a.png.part".
  partial += std::string(platform::partial_download_suffix());
  return partial;
}

Settlement settle(const JournalEntry& entry, const FilesNow& now) {
  // A rename keeps the inode, so a partial recorded as inode 20 and now found under the final name
  // is the finished download. Without a recorded partial this cannot be recognised.
  if (entry.partial && now.at_path && now.at_path->same_file(*entry.partial))
    return {.completed = true};
  // This comparison includes the size: a file reserved at 0 bytes that now has 12 stays. The test
  // of entry.reserved is needed because two empty optionals compare equal.
  return {.remove_reserved = entry.reserved && now.at_path == entry.reserved,
          .remove_partial =
              entry.partial && now.at_partial && now.at_partial->same_file(*entry.partial)};
}

std::string journal_text(const std::vector<JournalEntry>& entries) {
  json downloads = json::array();
  for (const JournalEntry& entry : entries) downloads.push_back(entry_json(entry));
  // A path that is not UTF-8 is written with U+FFFD in it: it then names nothing on disk, and
  // nothing of it is removed.
  return json{{"downloads", downloads}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<JournalEntry> parse_journal(std::string_view text) {
  // With exceptions off, broken or empty text gives a discarded value, which is not an object, so
  // the result is an empty list.
  const json doc = json::parse(text, nullptr, false);
  std::vector<JournalEntry> entries;
  if (!doc.is_object() || !doc.contains("downloads") || !doc["downloads"].is_array())
    return entries;
  for (const json& entry : doc["downloads"]) {
    // The try is inside the loop so that a bad entry loses only itself.
    try {
      entries.push_back(entry_from(entry));
    } catch (const json::exception&) {
    }
  }
  return entries;
}

DownloadJournal::DownloadJournal(std::optional<fs::path> folder, long process_id)
    : folder_(std::move(folder)), name_(std::to_string(process_id)) {}

DownloadJournal::~DownloadJournal() {
  // Closing releases the lock but leaves the files, so that a later start can settle what the
  // journal still lists.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void DownloadJournal::started(const std::string& source_url, const fs::path& path) {
  entries_.push_back({.source_url = can_fetch_again(source_url) ? source_url : "",
                      .path = path,
                      .reserved = file_identity(path),
                      .partial = std::nullopt,
                      .interrupted = false});
  write();
}

void DownloadJournal::created(const fs::path& path) {
  for (JournalEntry& entry : entries_) {
    // An interrupted entry can share its path with a newer download and must keep its own record.
    if (entry.path != path || entry.interrupted) continue;
    // The engine puts an empty file of its own in place of the host's.
    entry.reserved = file_identity(path);
    entry.partial = file_identity(partial_path_of(path));
  }
  write();
}

void DownloadJournal::ended(const fs::path& path, bool success) {
  // The predicate also cleans up: a failed download's files go as its entry is dropped, while a
  // success only drops the entry. A second call for the same path finds nothing and writes
  // nothing.
  const auto removed = std::erase_if(entries_, [&](const JournalEntry& entry) {
    if (entry.path != path || entry.interrupted) return false;
    if (!success) carry_out(entry);
    return true;
  });
  if (removed) write();
}

bool DownloadJournal::any_running() const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [](const JournalEntry& entry) { return !entry.interrupted; });
}

void DownloadJournal::interrupt_running() {
  // The interrupted test comes first, so carry_out runs only for running entries. Those found
  // whole are dropped, which leaves just entries that the loop below may mark.
  std::erase_if(entries_,
                [](const JournalEntry& entry) { return !entry.interrupted && !carry_out(entry); });
  for (JournalEntry& entry : entries_) entry.interrupted = true;
  write();
}

void DownloadJournal::write() {
  // Without a folder the entries live in memory only, and the cleaning in ended and
  // interrupt_running still works.
  if (!folder_) return;
  const fs::path journal = *folder_ / (name_ + std::string(journal_extension));
  const fs::path lock = *folder_ / (name_ + std::string(lock_extension));
  if (entries_.empty()) {
    // The journal goes before the lock, so it is never on disk unguarded.
    remove_file(journal);
    if (lock_fd_ < 0) return;
    // lock_fd_ goes back to -1 below, so the next download creates and locks a new file.
    remove_file(lock);
    ::close(std::exchange(lock_fd_, -1));
    return;
  }
  // The lock is taken before the journal exists, so a program starting now never takes this
  // journal for one whose program has ended.
  if (lock_fd_ < 0) {
    std::error_code ignored;
    fs::create_directories(*folder_, ignored);
    lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Without the lock no journal is written, as others would take it for an ended program's; the
    // next write tries again.
    if (lock_fd_ < 0) return;
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(std::exchange(lock_fd_, -1));
      return;
    }
  }
  write_file_atomically(journal, journal_text(entries_));
}

std::vector<JournalEntry> settle_earlier_runs(const fs::path& folder) {
  std::vector<JournalEntry> interrupted;
  for (const auto& [name, files] : files_by_journal(folder)) {
    // Skipping here leaves all files of a journal whose program still runs, its temporary ones
    // included.
    if (held_by_running_program(folder / (name + std::string(lock_extension)))) continue;
    for (const JournalEntry& entry :
         parse_journal(read_text(folder / (name + std::string(journal_extension)))))
      if (carry_out(entry)) interrupted.push_back(entry);
    // The journal's files go last: if the program dies before this, the next start finds the
    // entries again and repeats the settlement.
    for (const fs::path& file : files) remove_file(file);
  }
  return interrupted;
}

}  // namespace qv
