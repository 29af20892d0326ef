/*
 * Checks that take_instance_lock grants one holder per name in a runtime folder and tells its
 * outcomes apart: a descriptor, -1 with held_by_another, or -1 alone when the folder can't be
 * used. The descriptor carries the lock, so the caller keeps it open for as long as it wants to
 * hold it.
 */
#include "app/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_folder.h"

namespace qv {
namespace {

TEST(InstanceLock, TheFirstLaunchHoldsItAndALaterOneFindsItTakenUntilItGoes) {
  const test::TempFolder folder;
  const char* runtime = folder.path().c_str();
  const InstanceLock first = take_instance_lock(runtime, "ua.example.desktop");
  ASSERT_GE(first.fd, 0);
  EXPECT_FALSE(first.held_by_another);
  const struct stat file = [&] {
    struct stat s {};
    stat((folder.path() / "ua.example.desktop.lock").c_str(), &s);
    return s;
  }();
  EXPECT_EQ(file.st_mode & 0777, 0600u);

  // The same process asks again and must still be refused, so a lock owned by the process, such as
  // fcntl's F_SETLK, would not do.
  const InstanceLock second = take_instance_lock(runtime, "ua.example.desktop");
  EXPECT_EQ(second.fd, -1);
  EXPECT_TRUE(second.held_by_another);
  const InstanceLock other_program = take_instance_lock(runtime, "ua.other.desktop");
  EXPECT_GE(other_program.fd, 0);

  close(first.fd);
  close(other_program.fd);
  const InstanceLock after = take_instance_lock(runtime, "ua.example.desktop");
  EXPECT_GE(after.fd, 0) << "the file stays, the lock goes with its holder";
  close(after.fd);
}

TEST(InstanceLock, WithoutARuntimeFolderNothingIsKnown) {
  for (const char* folder :
       {static_cast<const char*>(nullptr), "", "relative/folder", "/nonexistent/folder"}) {
    SCOPED_TRACE(folder ? folder : "unset");
    const InstanceLock lock = take_instance_lock(folder, "ua.example.desktop");
    EXPECT_EQ(lock.fd, -1);
    EXPECT_FALSE(lock.held_by_another);
  }
}

}  // namespace
}  // namespace qv
