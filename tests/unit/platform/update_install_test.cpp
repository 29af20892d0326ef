// Installing an update's file: where the temporary file goes, how it replaces the program, and
// what a folder that may not be written gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "platform/gtk/updates/update_internal.h"
#include "platform/platform.h"

namespace qv::platform::updates {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv-update-install-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    program_ = dir_ / "quorvane";
    std::ofstream(program_) << "old program";
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }

  fs::path dir_;
  fs::path program_;
};

TEST_F(UpdateInstall, ThePackageReplacesTheProgramAsAnExecutable) {
  auto created = internal::create_package_file(program_);
  ASSERT_TRUE(std::holds_alternative<internal::PackageFile>(created))
      << std::get<std::string>(created);
  const auto package = std::get<internal::PackageFile>(created);
  EXPECT_EQ(package.path.parent_path(), dir_) << "beside the program, on its file system";
  ASSERT_EQ(::write(package.fd, "new program", 11), 11);
  ::close(package.fd);

  EXPECT_EQ(install_package(package.path, program_), std::nullopt);
  EXPECT_EQ(read_file(program_), "new program");
  struct stat info {};
  ASSERT_EQ(::stat(program_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_EQ(read_file(internal::previous_program_file(program_)), "old program")
      << "the previous program waits beside the new one";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2)
      << "the temporary file became the program";

  EXPECT_TRUE(internal::restore_previous_program(program_));
  EXPECT_EQ(read_file(program_), "old program");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(UpdateInstall, LeftoversOfEarlierRunsAreRemovedAndNothingElse) {
  for (const char* name :
       {".quorvane.update-Ab12Cd", ".quorvane.previous", "notes.txt", ".other.update-Ab12Cd"})
    std::ofstream(dir_ / name) << "x";
  remove_leftovers(program_);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"quorvane", "notes.txt", ".other.update-Ab12Cd"}));
}

TEST_F(UpdateInstall, AFolderThatMayNotBeWrittenSaysThePackageManagerUpdates) {
  // Root ignores the mode bits; sysfs refuses new files even to root.
  fs::path program = program_;
  if (::geteuid() == 0) {
    program = "/sys/quorvane";
  } else {
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const auto created = internal::create_package_file(program);
  ASSERT_TRUE(std::holds_alternative<std::string>(created));
  const std::string& text = std::get<std::string>(created);
  EXPECT_NE(text.find("недоступна для запису"), std::string::npos) << text;
  EXPECT_NE(text.find("менеджер пакунків"), std::string::npos) << text;
  EXPECT_NE(text.find(program.parent_path().string()), std::string::npos) << text;
}

}  // namespace
}  // namespace qv::platform::updates
