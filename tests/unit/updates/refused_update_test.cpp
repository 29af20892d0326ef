// The version that was put back because it did not work: its record, and the checks of the day
// that no longer offer it.
#include "updates/refused_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "updates/update_check.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(RefusedUpdate, TheRecordReadsBackAndAnythingElseIsNone) {
  const RefusedUpdate refused{.version = "7.0.4-rc.1+7", .day = "2025-03-09"};
  EXPECT_EQ(refused_update_text(refused), "7.0.4-rc.1+7 2025-03-09\n");
  const auto parsed = parse_refused_update(refused_update_text(refused));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->version, refused.version);
  EXPECT_EQ(parsed->day, refused.day);
  for (const char* text :
       {"", "\n", "7.0.4 2025-03-09", "7.0.4\n", " 2025-03-09\n", "7.0.4 2025-3-09\n",
        "7.0.4 2025-03-09 x\n", "7.0.4  2025-03-09\n", "7.0.4 2025/03/09\n"})
    EXPECT_FALSE(parse_refused_update(text)) << text;
}

TEST(RefusedUpdate, OnlyThatVersionIsRefusedAndOnlyThatDay) {
  const std::optional<RefusedUpdate> refused = RefusedUpdate{"7.0.4", "2025-03-09"};
  EXPECT_TRUE(refuses(refused, "7.0.4", "2025-03-09"));
  EXPECT_FALSE(refuses(refused, "7.0.4", "2025-03-10")) << "the next day";
  EXPECT_FALSE(refuses(refused, "7.0.5", "2025-03-09")) << "a later version";
  EXPECT_FALSE(refuses(std::nullopt, "7.0.4", "2025-03-09")) << "nothing was put back";
}

TEST(RefusedUpdate, TheCheckOffersNoUpdateForTheRefusedVersionOnly) {
  const Semver running = *parse_semver("7.0.3");
  const auto manifest = [](const char* version) {
    return std::string(R"({"version":")") + version +
           R"(","notes":"n","platforms":{"linux-x86_64":{"url":"http://127.0.0.1/p","signature":"eA=="}}})";
  };
  const std::optional<RefusedUpdate> refused = RefusedUpdate{"7.0.4", "2025-03-09"};

  const ManifestCheck same =
      refuse_if_put_back(check_manifest(manifest("7.0.4"), running), refused, "2025-03-09");
  EXPECT_FALSE(same.info.available);
  EXPECT_EQ(same.info.version, "");
  EXPECT_EQ(same.info.notes, "");
  EXPECT_EQ(same.info.error, refusal_text("7.0.4"));
  EXPECT_FALSE(same.release) << "nothing to install";

  for (const auto& [version, day] : {std::pair{"7.0.5", "2025-03-09"}, {"7.0.4", "2025-03-10"}}) {
    const ManifestCheck check =
        refuse_if_put_back(check_manifest(manifest(version), running), refused, day);
    EXPECT_TRUE(check.info.available) << version << " " << day;
    EXPECT_EQ(check.info.version, version);
    EXPECT_EQ(check.info.error, "");
    EXPECT_TRUE(check.release);
  }
}

TEST(RefusedUpdate, TheDayIsTheLocalDate) {
  const std::string day = local_day(std::chrono::system_clock::now());
  EXPECT_TRUE(parse_refused_update("7.0.4 " + day + "\n")) << day;
}

TEST(RefusedUpdate, TheFileIsReplacedWholeAndTheUsersAlone) {
  const fs::path dir = fs::temp_directory_path() / ("qv-refused-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path file = dir / refused_update_file_name;
  EXPECT_FALSE(read_refused_update(file));
  ASSERT_TRUE(remember_refused_update(file, {"7.0.4", "2025-03-09"}));
  ASSERT_TRUE(remember_refused_update(file, {"7.0.5", "2025-03-10"}));
  const auto read = read_refused_update(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->version, "7.0.5");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
      << "no temporary file left";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv
