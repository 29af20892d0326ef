#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "temp_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The process keeps the session's file mask, so the program's own files get their mode from
// the writer, not from the mask: the user's alone, also where the mask lets everyone read.
TEST(AtomicFile, WritesTheWholeFileForTheUserAloneWhateverTheMask) {
  test::TempFolder folder;
  const fs::path fresh = folder.path() / "new/state.json";
  const fs::path replaced = folder.path() / "theme.txt";
  std::ofstream(replaced) << "an older, longer text";
  fs::permissions(replaced, fs::perms(0644));

  const mode_t session_mask = umask(0);
  const bool wrote_fresh = write_file_atomically(fresh, "{}");
  const bool wrote_replaced = write_file_atomically(replaced, "dark");
  umask(session_mask);

  ASSERT_TRUE(wrote_fresh);
  ASSERT_TRUE(wrote_replaced);
  EXPECT_EQ(content_of(fresh), "{}");
  EXPECT_EQ(content_of(replaced), "dark");
  EXPECT_EQ(mode_of(fresh), 0600u);
  EXPECT_EQ(mode_of(replaced), 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2)
      << "no temporary file is left";
}

}  // namespace
}  // namespace qv
