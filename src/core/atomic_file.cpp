#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <string>

namespace qv {

bool write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  std::error_code ignored;  // a folder that cannot be made fails the write below
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::string temp = path.string() + ".XXXXXX";
  // Created with mode 0600, which the mask cannot widen.
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // Whatever the process's mask, the file is the user's alone.
  const bool private_mode = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool ok = private_mode && written == content.size() && fsync(fd) == 0;
  if (close(fd) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace qv
