// Installing an update: the verified package becomes the program file in one rename, so a
// crash leaves either the old program or the whole new one. The old one stays beside it, as a
// second name of the same file (or a copy), until the new one is known to run; a note written
// before the swap says which versions the two are, for a start after a hand-over that neither
// program saw to its end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/atomic_file.h"
#include "core/two_word_line.h"
#include "platform/gtk/registry/registry.h"
#include "platform/gtk/updates/update_internal.h"

namespace qv::platform::updates {
namespace {

namespace fs = std::filesystem;

bool means_not_writable(int error) { return error == EACCES || error == EPERM || error == EROFS; }

std::string folder_failure(const fs::path& folder, int error) {
  if (means_not_writable(error)) return internal::folder_not_writable_text(folder);
  return internal::folder_write_failed_text(folder, std::strerror(error));
}

// Whatever the package's data still has in the page cache reaches the disk before the rename.
bool sync_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// The rename itself is durable once the folder's entry is on disk.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string package_prefix(const fs::path& program) {
  return "." + program.filename().string() + ".update-";
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool copy_contents(int from, int to) {
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t read = ::read(from, buffer.data(), buffer.size());
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return false;
    if (read == 0) return true;
    if (!write_all(to, buffer.data(), static_cast<std::size_t>(read))) return false;
  }
}

// A copy with the program's permission bits, on disk before it counts; errno tells a failure.
bool copy_program(const fs::path& program, const fs::path& copy) {
  const int from = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  struct stat info {};
  const int to = ::fstat(from, &info) == 0
                     ? ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700)
                     : -1;
  bool copied = to >= 0 && copy_contents(from, to) && ::fchmod(to, info.st_mode & 0777) == 0 &&
                ::fsync(to) == 0;
  const int error = errno;
  ::close(from);
  if (to >= 0) {
    copied = ::close(to) == 0 && copied;
    if (!copied) ::unlink(copy.c_str());
  }
  errno = error;
  return copied;
}

// A second name of the same file, or a copy where the file system refuses one: protected hard
// links refuse it for another user's program in a folder this user may write.
std::optional<std::string> keep_previous_program(const fs::path& program) {
  const fs::path previous = internal::previous_program_file(program);
  ::unlink(previous.c_str());
  if (::link(program.c_str(), previous.c_str()) == 0 || copy_program(program, previous))
    return std::nullopt;
  return internal::previous_not_kept_text(std::strerror(errno));
}

bool in_system_folder(const fs::path& program) {
  const std::string path = program.lexically_normal().string();
  if (path.starts_with("/usr/")) return !path.starts_with("/usr/local/");
  for (const char* folder : {"/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/", "/libx32/"})
    if (path.starts_with(folder)) return true;
  return false;
}

// The file's bytes, "" when it cannot be read.
std::string whole_file(const fs::path& path) {
  std::string data;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    data.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    while (filled < data.size()) {
      const ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
    data.resize(filled);
  }
  ::close(fd);
  return data;
}

bool is_there(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Whether a package's file list (one path a line) holds `line`.
bool lists(const std::string& list, const std::string& line) {
  for (std::size_t at = list.find(line); at != std::string::npos; at = list.find(line, at + 1)) {
    const std::size_t end = at + line.size();
    if ((at == 0 || list[at - 1] == '\n') && (end == list.size() || list[end] == '\n')) return true;
  }
  return false;
}

}  // namespace

namespace internal {

std::variant<PackageFile, std::string> create_package_file(const fs::path& program) {
  const fs::path folder = program.parent_path();
  std::string name = (folder / (package_prefix(program) + "XXXXXX")).string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return folder_failure(folder, errno);
  return PackageFile{fd, name};
}

fs::path previous_program_file(const fs::path& program) {
  return program.parent_path() / ("." + program.filename().string() + ".previous");
}

std::optional<std::string> restore_previous_program(const fs::path& program) {
  if (::rename(previous_program_file(program).c_str(), program.c_str()) != 0)
    return std::strerror(errno);
  ::unlink(handover_note_file(program).c_str());
  sync_folder(program.parent_path());
  return std::nullopt;
}

fs::path handover_note_file(const fs::path& program) {
  return program.parent_path() / ("." + program.filename().string() + ".handover");
}

std::string handover_note_text(const Swap& swap) {
  return swap.previous_version + " " + swap.installed_version + "\n";
}

std::optional<Swap> parse_handover_note(std::string_view text) {
  const auto versions = parse_two_word_line(text);
  if (!versions) return std::nullopt;
  return Swap{std::string(versions->first), std::string(versions->second)};
}

void remove_finished_handover(const fs::path& program) {
  ::unlink(previous_program_file(program).c_str());
  ::unlink(handover_note_file(program).c_str());
  sync_folder(program.parent_path());
}

bool may_replace(const ProgramPlacement& placement) {
  return placement.folder_writable && !placement.listed_by_package_manager &&
         !in_system_folder(placement.program);
}

bool listed_by_package_manager(const fs::path& file, const fs::path& info_folder) {
  const std::string line = file.string();
  std::error_code error;
  for (fs::directory_iterator it(info_folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() != ".list") continue;
    if (lists(whole_file(it->path()), line)) return true;
  }
  return false;
}

}  // namespace internal

std::optional<fs::path> program_file() {
  if (const auto path = qv::platform::internal::executable_path()) return fs::path(*path);
  return std::nullopt;
}

bool can_replace(const fs::path& program) {
  // access() also answers for root: a read-only or immutable folder refuses it too. Root may
  // write the system's folders, so what the package manager installed is asked of it as well.
  internal::ProgramPlacement placement{
      .program = program,
      .folder_writable = ::access(program.parent_path().c_str(), W_OK) == 0,
      .listed_by_package_manager = false};
  if (!internal::may_replace(placement)) return false;
  placement.listed_by_package_manager = internal::listed_by_package_manager(program);
  return internal::may_replace(placement);
}

void remove_leftovers(const fs::path& program) {
  const std::string prefix = package_prefix(program);
  const std::string previous = internal::previous_program_file(program).filename().string();
  // The previous program of a hand-over that was written down is the one to put back, or to
  // remove, once the hand-over is settled.
  const bool previous_is_stale =
      !internal::health_report_pending() && !is_there(internal::handover_note_file(program));
  std::error_code error;
  for (fs::directory_iterator it(program.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    if (name.starts_with(prefix) || (name == previous && previous_is_stale))
      fs::remove(it->path(), ignored);
  }
}

std::optional<Swap> half_done_update(const fs::path& program) {
  // The hand-over this process was started by is still under way.
  if (internal::health_report_pending()) return std::nullopt;
  const fs::path note = internal::handover_note_file(program);
  if (!is_there(note)) return std::nullopt;
  const auto swap = internal::parse_handover_note(whole_file(note));
  if (swap && is_there(internal::previous_program_file(program))) return swap;
  // Nothing left to choose from, or no telling what either program should answer: the program
  // in place stays.
  internal::remove_finished_handover(program);
  return std::nullopt;
}

fs::path kept_previous_program(const fs::path& program) {
  return internal::previous_program_file(program);
}

std::optional<std::string> settle_half_done_update(const fs::path& program, bool keep_installed) {
  if (!keep_installed) return internal::restore_previous_program(program);
  internal::remove_finished_handover(program);
  return std::nullopt;
}

std::optional<std::string> install_package(const fs::path& package, const fs::path& program,
                                           const Swap& swap) {
  if (!sync_file(package) || ::chmod(package.c_str(), 0755) != 0)
    return folder_failure(program.parent_path(), errno);
  const fs::path note = internal::handover_note_file(program);
  if (!write_file_atomically(note, internal::handover_note_text(swap)))
    return folder_failure(program.parent_path(), errno);
  if (auto problem = keep_previous_program(program)) {
    ::unlink(note.c_str());
    return problem;
  }
  if (::rename(package.c_str(), program.c_str()) != 0) {
    const int error = errno;
    internal::remove_finished_handover(program);
    return folder_failure(program.parent_path(), error);
  }
  sync_folder(program.parent_path());
  return std::nullopt;
}

}  // namespace qv::platform::updates
