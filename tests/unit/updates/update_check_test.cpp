// The decisions around an update check: what a manifest means for the running version, the
// record pages receive, the texts the user reads, and the watch's schedule and memory.
#include "updates/update_check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qv {
namespace {

using nlohmann::json;

const Semver running = *parse_semver("7.0.3");
// Base64 of a signature file's text; the check only needs it to decode.
const std::string signature = "dW50cnVzdGVkIGNvbW1lbnQ6IHgK";

std::string manifest(const json& fields) {
  json doc = {
      {"version", "7.0.4"},
      {"notes", "Виправлення"},
      {"pub_date", "2024-05-01T10:00:00Z"},
      {"platforms", {{"linux-x86_64", {{"url", "http://127.0.0.1/p"}, {"signature", signature}}}}}};
  for (const auto& [key, value] : fields.items()) {
    if (value.is_null())
      doc.erase(key);
    else
      doc[key] = value;
  }
  return doc.dump();
}

TEST(CheckManifest, ANewerVersionIsAvailableWithItsNotesAndPackage) {
  const ManifestCheck check = check_manifest(manifest({}), running);
  EXPECT_TRUE(check.info.available);
  EXPECT_EQ(check.info.version, "7.0.4");
  EXPECT_EQ(check.info.notes, "Виправлення");
  EXPECT_EQ(check.info.error, "");
  ASSERT_TRUE(check.release);
  EXPECT_EQ(check.release->package_url, "http://127.0.0.1/p");
  EXPECT_EQ(check.release->signature, "untrusted comment: x\n");
}

TEST(CheckManifest, Outcomes) {
  const struct {
    const char* what;
    std::string manifest;
    bool available;
    std::string version, notes;
    bool failed;
  } cases[] = {
      {"the same version", manifest({{"version", "7.0.3"}}), false, "", "", false},
      {"the same version with build metadata", manifest({{"version", "7.0.3+7"}}), false, "", "",
       false},
      {"an older version", manifest({{"version", "7.0.2"}}), false, "", "", false},
      {"an older pre-release", manifest({{"version", "7.0.3-rc.2"}}), false, "", "", false},
      {"a pre-release of the next version", manifest({{"version", "7.0.4-beta.1"}}), true,
       "7.0.4-beta.1", "Виправлення", false},
      {"a version written with v", manifest({{"version", "v7.1.0"}}), true, "7.1.0", "Виправлення",
       false},
      {"no notes", manifest({{"notes", nullptr}}), true, "7.0.4", "", false},
      {"notes that are no text", manifest({{"notes", 5}}), true, "7.0.4", "", false},
      {"garbage", "<html>502 Bad Gateway</html>", false, "", "", true},
      {"an empty answer", "", false, "", "", true},
      {"a JSON array", "[]", false, "", "", true},
      {"no version", manifest({{"version", nullptr}}), false, "", "", true},
      {"a version that is no semantic version", manifest({{"version", "7.0"}}), false, "", "",
       true},
      {"no platforms", manifest({{"platforms", nullptr}}), false, "", "", true},
      {"no entry for this platform",
       manifest({{"platforms", {{"windows-x86_64", {{"url", "u"}, {"signature", signature}}}}}}),
       false, "", "", true},
      {"an entry without url",
       manifest({{"platforms", {{"linux-x86_64", {{"signature", signature}}}}}}), false, "", "",
       true},
      {"a signature that is not Base64",
       manifest({{"platforms", {{"linux-x86_64", {{"url", "u"}, {"signature", "%%"}}}}}}), false,
       "", "", true},
  };
  for (const auto& c : cases) {
    const ManifestCheck check = check_manifest(c.manifest, running);
    EXPECT_EQ(check.info.available, c.available) << c.what;
    EXPECT_EQ(check.info.version, c.version) << c.what;
    EXPECT_EQ(check.info.notes, c.notes) << c.what;
    EXPECT_EQ(!check.info.error.empty(), c.failed) << c.what << ": " << check.info.error;
    EXPECT_EQ(check.release.has_value(), c.available) << c.what;
  }
}

TEST(UpdateRecord, HasItsFieldsInOrder) {
  const UpdateInfo info{.available = true, .version = "7.0.4", .notes = "", .error = "x"};
  EXPECT_EQ(to_json(info).dump(), R"({"available":true,"version":"7.0.4","notes":"","error":"x"})");
}

TEST(UpdateTexts, TrayNoticeForEachOutcome) {
  const struct {
    UpdateInfo outcome;
    Notice notice;
  } cases[] = {
      {{.available = true, .version = "7.0.4", .notes = "", .error = ""},
       {"Доступне оновлення", "Версія 7.0.4. Натисніть «Оновити» у вікні програми."}},
      // A failed installation keeps the version; the tray never installs, but the text holds.
      {{.available = false, .version = "", .notes = "", .error = "немає з'єднання"},
       {"Оновлення", "Не вдалося перевірити оновлення. Спробуйте пізніше."}},
      {{}, {"Оновлень немає", "У вас остання версія 7.0.3."}},
  };
  for (const auto& c : cases) {
    const Notice notice = tray_notice(c.outcome, "7.0.3");
    EXPECT_EQ(notice.title, c.notice.title);
    EXPECT_EQ(notice.body, c.notice.body);
  }
}

TEST(UpdateTexts, ThePackageManagersNotice) {
  const Notice notice = package_manager_notice();
  EXPECT_EQ(notice.title, "Оновлення");
  EXPECT_EQ(notice.body, "Оновлення Кворвейн надходять через менеджер пакунків вашої системи.");
}

TEST(SelfCheck, OnlyTheExactAnswerWithTheAnnouncedVersionPasses) {
  using platform::updates::ProgramAnswer;
  const struct {
    const char* what;
    ProgramAnswer answer;
    std::string error;  // "" when it passes
  } cases[] = {
      {"the announced version", {0, "quorvane 7.0.4\n", ""}, ""},
      {"an older build",
       {0, "quorvane 7.0.3\n", ""},
       "завантажене оновлення не є оголошеною версією 7.0.4"},
      {"the version with build metadata",
       {0, "quorvane 7.0.4+1\n", ""},
       "завантажене оновлення не є оголошеною версією 7.0.4"},
      {"another program's name",
       {0, "quorvanex 7.0.4\n", ""},
       "завантажене оновлення не є оголошеною версією 7.0.4"},
      {"no line break",
       {0, "quorvane 7.0.4", ""},
       "завантажене оновлення не є оголошеною версією 7.0.4"},
      {"more than the answer",
       {0, "quorvane 7.0.4\nquorvane 7.0.3\n", ""},
       "завантажене оновлення не є оголошеною версією 7.0.4"},
      {"no output", {0, "", ""}, "завантажене оновлення не є оголошеною версією 7.0.4"},
      {"the right text but a failure",
       {1, "quorvane 7.0.4\n", ""},
       "завантажене оновлення не пройшло перевірку версії: код завершення 1"},
      {"not a program",
       {std::nullopt, "", "Exec format error"},
       "завантажене оновлення не пройшло перевірку версії: Exec format error"},
      {"past the deadline",
       {std::nullopt, "quorvane 7.0.4\n", "не відповіла за 10 с"},
       "завантажене оновлення не пройшло перевірку версії: не відповіла за 10 с"},
  };
  for (const auto& c : cases) {
    const auto problem = self_check_problem(c.answer, "quorvane", "7.0.4");
    EXPECT_EQ(problem.value_or(""), c.error) << c.what;
  }
}

// Runs each task at once, on the caller's thread.
class InlinePool final : public WorkerPool {
 public:
  void post(std::function<void()> task) override { task(); }
};

TEST(UpdateStep, AThrowBecomesTheUpdatesErrorAndKeepsTheRecord) {
  InlinePool pool;
  const UpdateInfo offer{.available = true, .version = "7.0.4", .notes = "n", .error = ""};
  std::vector<UpdateInfo> answers;
  const auto done = [&](UpdateInfo info) { answers.push_back(std::move(info)); };
  post_update_step(pool, offer, done, [] { throw std::runtime_error("disk full"); });
  post_update_step(pool, offer, done, [] { throw 42; });
  post_update_step(pool, offer, done, [] {});
  ASSERT_EQ(answers.size(), 2u) << "a step that goes through answers on its own";
  EXPECT_TRUE(answers[0].available);
  EXPECT_EQ(answers[0].version, "7.0.4");
  EXPECT_EQ(answers[0].notes, "n");
  EXPECT_EQ(answers[0].error, "під час оновлення сталася помилка: disk full");
  EXPECT_EQ(answers[1].error, "під час оновлення сталася невідома помилка");
}

TEST(UpdateTexts, BannerCallQuotesTheVersionAsJson) {
  EXPECT_EQ(banner_call("7.0.4"), R"(window.__qvUpdate&&window.__qvUpdate("7.0.4"))");
  EXPECT_EQ(banner_call(R"(7"\)"), R"(window.__qvUpdate&&window.__qvUpdate("7\"\\"))");
}

// The watch against a fake clock: waits are recorded and run when the test says so.
class Watch : public ::testing::Test {
 protected:
  void SetUp() override {
    update_watch({
        .wait =
            [this](std::chrono::seconds delay, std::function<void()> then) {
              waits.push_back({delay, std::move(then)});
            },
        .check = [this](std::function<void(UpdateInfo)> done) { done(answers.at(checks++)); },
        .notify = [this](const Notice& notice) { notices.push_back(notice); },
        .call_page = [this](const std::string& script) { page_calls.push_back(script); },
    });
  }
  // Lets the pending wait pass; returns how long it was.
  std::chrono::seconds pass_wait() {
    EXPECT_EQ(waits.size(), 1u) << "exactly one wait pending";
    auto [delay, then] = std::move(waits.front());
    waits.erase(waits.begin());
    then();
    return delay;
  }

  static UpdateInfo offer(std::string version) {
    return {.available = true, .version = std::move(version), .notes = "", .error = ""};
  }

  std::vector<UpdateInfo> answers;
  size_t checks = 0;
  std::vector<std::pair<std::chrono::seconds, std::function<void()>>> waits;
  std::vector<Notice> notices;
  std::vector<std::string> page_calls;
};

TEST_F(Watch, ChecksAfterTwentySecondsThenEverySixHours) {
  answers = {{}, {}, {}};
  EXPECT_EQ(checks, 0u);
  EXPECT_EQ(pass_wait(), std::chrono::seconds(20));
  EXPECT_EQ(checks, 1u);
  EXPECT_EQ(pass_wait(), std::chrono::seconds(21600));
  EXPECT_EQ(pass_wait(), std::chrono::seconds(21600));
  EXPECT_EQ(checks, 3u);
  EXPECT_TRUE(notices.empty());
  EXPECT_TRUE(page_calls.empty());
}

TEST_F(Watch, AnnouncesEachNewVersionOnceAndStaysSilentOtherwise) {
  UpdateInfo failure;
  failure.error = "немає з'єднання";
  answers = {offer("7.0.4"), offer("7.0.4"), failure, offer("7.0.5"), {}, offer("7.0.5")};
  for (size_t round = 0; round < answers.size(); ++round) pass_wait();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].title, "Доступне оновлення Кворвейн");
  EXPECT_EQ(notices[0].body, "Версія 7.0.4 — встановіть через меню в треї або банер у програмі.");
  EXPECT_EQ(notices[1].body, "Версія 7.0.5 — встановіть через меню в треї або банер у програмі.");
  EXPECT_EQ(page_calls, (std::vector<std::string>{banner_call("7.0.4"), banner_call("7.0.5")}));
}

}  // namespace
}  // namespace qv
