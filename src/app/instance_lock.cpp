/*
 * Tells a first launch from a later one by trying, without waiting, to flock a file named after
 * the program.
 */
#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qv {

InstanceLock take_instance_lock(const char* runtime_folder, const char* name) {
  if (!runtime_folder || *runtime_folder != '/') return {};
  const std::string path = std::string(runtime_folder) + "/" + name + ".lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {};
  // The descriptor stays open on success, since closing it would release the lock.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return {.fd = fd};
  // Read before close(), which may change errno.
  const bool taken = errno == EWOULDBLOCK;
  close(fd);
  return {.held_by_another = taken};
}

}  // namespace qv
