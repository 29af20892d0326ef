// Installing an update: the verified package becomes the program file in one rename, so a
// crash leaves either the old program or the whole new one. The old one stays beside it, as a
// second name of the same file, until the new one is known to run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/gtk/shell_internal.h"
#include "platform/gtk/updates/update_internal.h"

namespace qv::platform::updates {
namespace {

namespace fs = std::filesystem;

bool means_not_writable(int error) { return error == EACCES || error == EPERM || error == EROFS; }

std::string folder_failure(const fs::path& folder, int error) {
  if (means_not_writable(error))
    return "Тека програми «" + folder.string() +
           "» недоступна для запису, тож оновити програму звідси не можна. Програму, "
           "встановлену для всієї системи, оновлює її менеджер пакунків.";
  return "не вдалося записати оновлення в теку «" + folder.string() + "»: " + std::strerror(error);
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

bool keep_previous_program(const fs::path& program) {
  const fs::path previous = internal::previous_program_file(program);
  ::unlink(previous.c_str());
  return ::link(program.c_str(), previous.c_str()) == 0;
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

bool restore_previous_program(const fs::path& program) {
  const bool restored = ::rename(previous_program_file(program).c_str(), program.c_str()) == 0;
  if (restored) sync_folder(program.parent_path());
  return restored;
}

}  // namespace internal

std::optional<fs::path> program_file() {
  if (const auto path = qv::platform::internal::executable_path()) return fs::path(*path);
  return std::nullopt;
}

bool can_replace(const fs::path& program) {
  // access() also answers for root: a read-only or immutable folder refuses it too.
  return ::access(program.parent_path().c_str(), W_OK) == 0;
}

void remove_leftovers(const fs::path& program) {
  const std::string prefix = package_prefix(program);
  const std::string previous = internal::previous_program_file(program).filename().string();
  std::error_code error;
  for (fs::directory_iterator it(program.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    if (name.starts_with(prefix) || name == previous) fs::remove(it->path(), ignored);
  }
}

std::optional<std::string> install_package(const fs::path& package, const fs::path& program) {
  if (!sync_file(package) || ::chmod(package.c_str(), 0755) != 0)
    return folder_failure(program.parent_path(), errno);
  if (!keep_previous_program(program)) {
    const int error = errno;
    return "не вдалося зберегти попередню версію програми поруч із новою: " +
           std::string(std::strerror(error));
  }
  if (::rename(package.c_str(), program.c_str()) != 0) {
    const int error = errno;
    ::unlink(internal::previous_program_file(program).c_str());
    return folder_failure(program.parent_path(), error);
  }
  sync_folder(program.parent_path());
  return std::nullopt;
}

}  // namespace qv::platform::updates
