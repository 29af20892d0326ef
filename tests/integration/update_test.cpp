// Updates in the real program, run from a copy in the test's own folder (an installed update
// replaces that file): the check_update command's records, the tray's check, an update that
// installs a newer signed build and restarts into it, and one that dies after taking over and is
// rolled back.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "harness.h"
#include "notification_server.h"
#include "service_controls.h"
#include "tray_host.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

const fs::path keys_dir = QV_TEST_KEYS_DIR;
const std::string manifest_path = "/downloads/shell/latest.json";
const std::string package_name = "quorvane-linux-x86_64";
const std::string package_path = "/downloads/shell/" + package_name;

// Throws instead of using EXPECT, so a test cannot go on with nothing published. A missing result,
// meaning the request itself failed, is tested before its status is read.
void upload(const std::string& name, const std::string& content) {
  const auto result =
      httplib::Client("127.0.0.1", service_port)
          .Post("/__control/downloads/" + name, content, "application/octet-stream");
  if (!result || result->status != 204) throw std::runtime_error("upload of " + name + " refused");
}

std::string base64_of_file(const fs::path& path) {
  std::string text;
  EXPECT_EQ(run_tool({"base64", "-w0", path.string()}, &text), 0);
  return text;
}

// minisign's signature file for `file`, made with `secret_key`.
fs::path sign(const fs::path& file, const fs::path& secret_key) {
  // The signature lands beside the package, which the tests keep outside the program's folder, so
  // folder_entries() does not list it.
  const fs::path signature = file.string() + ".minisig";
  EXPECT_EQ(run_tool({"minisign", "-S", "-q", "-s", secret_key.string(), "-m", file.string(), "-x",
                      signature.string(), "-t", "quorvane update test"}),
            0);
  return signature;
}

// Announces `version` with `package` signed by `secret_key`.
void publish(const std::string& version, const fs::path& package,
             const fs::path& secret_key = keys_dir / "updater-test.key") {
  // The package goes up before the manifest, so a running program that reads the new manifest
  // finds the bytes it was signed for. The signature covers those bytes and not the version, so a
  // test can announce one build under another's version.
  upload(package_name, read_file(package));
  const nlohmann::json manifest = {
      {"version", version},
      {"platforms",
       {{"linux-x86_64",
         {{"url", service_origin + package_path},
          {"signature", base64_of_file(sign(package, secret_key))}}}}}};
  upload("latest.json", manifest.dump());
}

// cmd and args are percent-encoded since the JSON has braces, quotes and colons. tag goes in as it
// is, so it must be made of characters that need no encoding, such as letters and hyphens.
std::string invoke_page(const std::string& cmd, const std::string& args, const std::string& tag) {
  return "/qv-test/invoke?cmd=" + encode_component(cmd) + "&args=" + encode_component(args) +
         "&tag=" + tag;
}

// The pid of whichever process holds the program's single-instance name.
std::optional<pid_t> instance_pid() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return std::nullopt;
  // For a name without an owner the bus answers with an error, which leaves reply null, so the
  // caller gets nullopt both then and when there is no bus. The call takes over the floating
  // g_variant_new() argument, which needs no unref.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", "ua.quorvane.demo.desktop"),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

// The processes that own the program's visible windows.
std::vector<pid_t> window_pids() {
  std::vector<pid_t> pids;
  // One entry per window, not per process: two windows of one program give its pid twice, so a
  // comparison with a one-element list also proves that there is a single window. A window xdotool
  // cannot answer for is left out.
  for (const auto& window : visible_windows_named(display_name)) {
    std::string output;
    if (run_tool({"xdotool", "getwindowpid", window}, &output) == 0)
      pids.push_back(static_cast<pid_t>(std::stol(output)));
  }
  return pids;
}

// Keeps the program's copy alone in its folder, so that listing the folder shows what an update
// left behind and comparing bytes shows whether the program was replaced.
class Update : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder);
    fs::copy_file(program_path(), program_copy);
    original = read_file(program_copy);
  }
  void TearDown() override {
    // Undone first: the entries of an immutable or unwritable folder cannot be deleted.
    if (read_only_folder) {
      if (::geteuid() == 0)
        run_tool({"chattr", "-i", folder.string()});
      else
        fs::permissions(folder, fs::perms::owner_all);
    }
    // A restarted program is no child of ours: end it by the pid that holds the name.
    program.reset();
    // A pid of 0 would make kill() signal the test's own process group, hence the check for a
    // positive one.
    if (const auto pid = instance_pid(); pid && *pid > 0) ::kill(*pid, SIGTERM);
  }

  // The copy's path goes in front as the command itself. The request for /tenders shows that the
  // program has begun to load its page. A failed ASSERT returns from start() only, not from the
  // test that called it.
  void start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), program_copy.string());
    program = std::make_unique<Process>(std::move(args), home.environment());
    ASSERT_TRUE(service.wait_for("/tenders"));
  }

  // A second launch with a link to an invoke page, answered by whichever instance runs.
  nlohmann::ordered_json call(const std::string& cmd, const std::string& args,
                              const std::string& tag) {
    Process second({program_copy.string(), link_to(invoke_page(cmd, args, tag))},
                   home.environment());
    // Exit 0 shows that the second launch passed its link on and ended. The answer comes
    // separately and is found by its tag, so the calls within a test use different tags.
    EXPECT_EQ(second.wait_exit(), 0);
    auto outcome = wait_for_invoke_report(service, tag, service_port, 60s);
    EXPECT_TRUE(outcome) << tag;
    return outcome.value_or(nlohmann::ordered_json::object());
  }

  bool program_unchanged() const { return read_file(program_copy) == original; }
  fs::path previous_program() const { return folder / ".quorvane.previous"; }
  // Dot files are listed too, so the updater's temporary and previous files count. The order is
  // unspecified, which does no harm while the tests compare with a single entry.
  std::vector<fs::path> folder_entries() const {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
    return entries;
  }

  // Members are built in this order and destroyed in reverse: home must come before service and
  // folder, whose paths lie in it, and folder before program_copy.
  TempHome home;
  DemoService service{home.path() / "service.log"};
  fs::path folder = home.path() / "opt";
  fs::path program_copy = folder / "quorvane";
  std::string original;
  std::unique_ptr<Process> program;
  bool read_only_folder = false;
};

TEST_F(Update, CheckUpdateRecordsWhatTheServiceAnnounces) {
  const fs::path package = home.path() / package_name;
  fs::copy_file(QV_NEXT_PROGRAM_PATH, package);
  // What a run that died mid-download or mid-restart left behind.
  std::ofstream(folder / ".quorvane.update-Xy12Zw") << "half a package";
  std::ofstream(folder / ".quorvane.previous") << "an older program";
  start();

  // Well-formed JSON of 1,100,030 bytes (28 before the filler, 2 after), so unlike the garbage
  // case it is not refused for failing to parse.
  const std::string huge =
      "{\"version\":\"9.0.0\",\"notes\":\"" + std::string(1100000, 'x') + "\"}";
  // The cases share one running program and one service, and their order matters: the first needs
  // a service with nothing published, and the last needs the manifest that the case before it
  // published.
  const struct {
    const char* tag;
    std::function<void()> setup;
    bool available;
    std::string version;
    bool failed;
  } cases[] = {
      {"nothing-published", [] {}, false, "", true},  // the service answers 404
      {"garbage",
       [] {
         queue_answer(manifest_path, {{"body", "<html>oops"}});
       },
       false, "", true},
      {"server-error",
       [] {
         queue_answer(manifest_path, {{"status", 500}});
       },
       false, "", true},
      {"too-large",
       [&] {
         queue_answer(manifest_path, {{"body", huge}});
       },
       false, "", true},
      {"redirect-elsewhere",
       [] {
         queue_answer(manifest_path, {{"status", 302}, {"location", foreign_origin + "/x.json"}});
       },
       false, "", true},
      {"same-version", [&] { publish(QV_VERSION, package); }, false, "", false},
      {"newer", [&] { publish(QV_NEXT_VERSION, package); }, true, QV_NEXT_VERSION, false},
      {"redirect-within-origin",
       [] {
         // The redirect leads back to the same path. The first request uses up the queued answer,
         // so the second gets the manifest published by the previous case and the newer version is
         // reported.
         queue_answer(manifest_path, {{"status", 302}, {"location", manifest_path}});
       },
       true, QV_NEXT_VERSION, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    c.setup();
    const auto outcome = call("check_update", R"({"install":false})", c.tag);
    // A check that fails still answers ok; the failure is told in the record's error, with
    // available false and version empty.
    ASSERT_EQ(outcome["ok"], true) << outcome.dump();
    const auto& record = outcome["value"];
    EXPECT_EQ(record["available"], c.available) << record.dump();
    EXPECT_EQ(record["version"], c.version) << record.dump();
    EXPECT_EQ(record["notes"], "") << "the manifest has no notes";
    EXPECT_EQ(!record["error"].get<std::string>().empty(), c.failed) << record.dump();
    EXPECT_EQ(folder_entries(), std::vector<fs::path>{program_copy})
        << "the first check removed the leftovers";
  }
  EXPECT_EQ(service.count(package_path), 0u) << "checking never downloads";
  EXPECT_EQ(service.count("/x.json", foreign_port), 0u) << "the redirect was not followed";
  // Leaving out install is refused as a bad call rather than read as false.
  EXPECT_EQ(call("check_update", "{}", "no-install-argument")["ok"], false);
}

TEST_F(Update, APackageSignedWithAnotherKeyIsNotInstalled) {
  const fs::path package = home.path() / package_name;
  fs::copy_file(QV_NEXT_PROGRAM_PATH, package);
  const fs::path other_key = home.path() / "other.key";
  ASSERT_EQ(run_tool({"minisign", "-G", "-W", "-f", "-p", (home.path() / "other.pub").string(),
                      "-s", other_key.string()}),
            0);
  publish(QV_NEXT_VERSION, package, other_key);
  start();

  const auto outcome = call("check_update", R"({"install":true})", "foreign-key");
  ASSERT_EQ(outcome["ok"], true) << outcome.dump();
  EXPECT_EQ(outcome["value"]["available"], true);
  EXPECT_EQ(outcome["value"]["version"], QV_NEXT_VERSION);
  EXPECT_NE(outcome["value"]["error"], "");
  // One download shows that the refusal came after the package was fetched, not from a failure to
  // reach it.
  EXPECT_EQ(service.count(package_path), 1u);
  EXPECT_TRUE(program_unchanged());
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{program_copy}) << "no temporary file left";
  EXPECT_TRUE(program->running());
}

TEST_F(Update, InstallsANewerSignedBuildAndRestartsIntoIt) {
  // Set before start(), because a child process inherits its parent's file mask: the program gets
  // it from the test, and the restarted one from the program. The Umask and 0644 checks below
  // depend on it.
  const SessionMask session_mask(022);
  const fs::path package = home.path() / package_name;
  fs::copy_file(QV_NEXT_PROGRAM_PATH, package);
  publish(QV_NEXT_VERSION, package);
  start();
  const size_t loads = service.count("/tenders");
  const pid_t old_pid = program->pid();

  Process second({program_copy.string(),
                  link_to(invoke_page("check_update", R"({"install":true})", "install"))},
                 home.environment());
  EXPECT_EQ(second.wait_exit(), 0);
  // During the handover the name may have no owner for a moment. value_or(old_pid) counts that as
  // no change, so the wait ends when another process really holds the name.
  ASSERT_TRUE(eventually([&] { return instance_pid().value_or(old_pid) != old_pid; }, 60s))
      << "the new program takes the name";
  EXPECT_TRUE(eventually([&] {
    // -1 stands for no owner and equals no window's pid, so the lists match only when a single
    // window shows and the name's owner has it.
    return window_pids() == std::vector<pid_t>{instance_pid().value_or(-1)};
  })) << "only the new program's window shows";
  // The previous program stays, and the old process waits unseen, until the new one has run
  // for 30 s.
  EXPECT_FALSE(eventually([&] { return !program->running(); }, 25s)) << "the old one waited";
  EXPECT_TRUE(fs::exists(previous_program())) << "kept while the new one proves itself";
  EXPECT_EQ(program->wait_exit(60s), 0) << "the old instance ends";
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{program_copy}) << "the previous one is gone";
  EXPECT_EQ(read_file(program_copy), read_file(package));
  EXPECT_TRUE(fs::status(program_copy).permissions() ==
              (fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
               fs::perms::others_read | fs::perms::others_exec));
  ASSERT_TRUE(eventually([&] { return service.count("/tenders") > loads; }, 60s))
      << "the new instance opens the cabinet";
  EXPECT_TRUE(eventually([] { return visible_windows_named(display_name).size() == 1; }))
      << "shown, as the old one was";

  const auto info = call("app_info", "{}", "after-update");
  ASSERT_EQ(info["ok"], true) << info.dump();
  EXPECT_EQ(info["value"]["version"], QV_NEXT_VERSION);

  // The new instance, started by the old one, has the session's file mask, so what it saves for
  // the user gets the usual mode.
  const auto pid = instance_pid();
  ASSERT_TRUE(pid);
  EXPECT_NE(read_file("/proc/" + std::to_string(*pid) + "/status").find("\nUmask:\t0022\n"),
            std::string::npos);
  const std::string page = check_page("saved-after-update", R"js(
window.addEventListener("load", function () {
  var saved = window.__qvDownloaded;
  window.__qvDownloaded = function (path) {
    qvTest.report("saved-after-update", path);
    return saved.apply(this, arguments);
  };
  qvTest.clickDownloadLink("/files/attachment?name=after-update.txt");
});
)js");
  Process download({program_copy.string(), link_to(page)}, home.environment());
  EXPECT_EQ(download.wait_exit(), 0);
  const auto saved = wait_for_check(service, "saved-after-update", service_port, 60s);
  ASSERT_TRUE(saved);
  // A file created with 0666 under mask 022 gets 0644; a stricter mask such as 077 would give
  // 0600.
  EXPECT_EQ(static_cast<unsigned>(fs::status(saved->get<std::string>()).permissions()), 0644u);
}

// A verified build that answers for the announced version and takes over, but dies 5 s later.
TEST_F(Update, AnUpdateThatDiesAfterTakingOverIsRolledBackAndRefusedForTheDay) {
  TrayHost tray;
  const fs::path package = home.path() / "dies-after-taking-over";
  // With --version the script goes straight to the real next build, so the version check passes.
  // On any other start a background subshell sleeps 5 s and then kills $$, which even in a
  // subshell is the script's own pid; exec keeps that pid, so the signal hits the running program.
  // 3>&- closes descriptor 3 in the sleeper, so it does not hold open whatever the script
  // inherited there.
  std::ofstream(package) << "#!/bin/sh\n"
                         << "if [ \"$1\" != --version ]; then (sleep 5; kill -KILL $$) 3>&- & fi\n"
                         << "exec '" << QV_NEXT_PROGRAM_PATH << "' \"$@\"\n";
  publish(QV_NEXT_VERSION, package);
  start();
  ASSERT_TRUE(tray.wait_for_item(deadline_in(std::chrono::seconds(20))));
  const pid_t old_pid = program->pid();
  const std::string old_icon = "org.kde.StatusNotifierItem-" + std::to_string(old_pid) + "-1";
  const auto icon_registered = [&] {
    // Entries carry an object path after the bus name. For pid 4321 the prefix is
    // org.kde.StatusNotifierItem-4321-1/, and the slash keeps it from matching an item numbered
    // 10.
    for (const auto& item : tray.registered_items())
      if (item.starts_with(old_icon + "/")) return true;
    return false;
  };
  ASSERT_TRUE(icon_registered());

  Process second(
      {program_copy.string(), link_to(invoke_page("check_update", R"({"install":true})", "dies"))},
      home.environment());
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_TRUE(eventually([&] { return instance_pid().value_or(old_pid) != old_pid; }, 30s))
      << "the new program takes the name";
  // Read once, without waiting: the icon must be gone by the time the name changes hands, and the
  // rollback soon brings it and the window back.
  EXPECT_FALSE(icon_registered()) << "the old one waits without its tray icon";
  const auto shown = window_pids();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), old_pid), 0) << "and without its window";

  const auto outcome = wait_for_invoke_report(service, "dies", service_port, 60s);
  ASSERT_TRUE(outcome) << "the page that asked is answered";
  ASSERT_EQ((*outcome)["ok"], true) << outcome->dump();
  const auto& record = (*outcome)["value"];
  EXPECT_EQ(record["available"], true);
  EXPECT_EQ(record["version"], QV_NEXT_VERSION);
  const std::string error = record["error"];
  // The two texts say that the new version ended and that the previous one was put back in place;
  // the message must hold both.
  EXPECT_NE(error.find("завершилася"), std::string::npos) << error;
  EXPECT_NE(error.find("попередню версію повернуто на місце"), std::string::npos) << error;
  // The files are compared at once, so they must be restored before the page is answered. The
  // name, the window and the icon may return a little later and are waited for.
  EXPECT_TRUE(program_unchanged()) << "the previous program is back";
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{program_copy});
  EXPECT_TRUE(program->running());
  EXPECT_TRUE(eventually([&] { return instance_pid() == old_pid; }))
      << "it holds the single-instance name again";
  EXPECT_TRUE(eventually([&] { return window_pids() == std::vector<pid_t>{old_pid}; }))
      << "its window is back";
  EXPECT_TRUE(eventually(icon_registered)) << "and its tray icon";

  const fs::path refused = home.app_config_dir() / "refused-update.txt";
  EXPECT_EQ(fs::status(refused).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const auto again = call("check_update", R"({"install":true})", "again-today");
  ASSERT_EQ(again["ok"], true) << again.dump();
  // The service still announces the version, yet after the rollback it counts as unavailable, and
  // the error must contain the word for today.
  EXPECT_EQ(again["value"]["available"], false) << again.dump();
  EXPECT_NE(again["value"]["error"].get<std::string>().find("сьогодні"), std::string::npos)
      << again.dump();
  EXPECT_EQ(service.count(package_path), 1u) << "not downloaded again";
  EXPECT_TRUE(program_unchanged());
  EXPECT_EQ(instance_pid(), old_pid);
}

TEST_F(Update, TheTrayCheckTellsEachOutcomeAndBringsTheWindowForward) {
  TrayHost tray;
  NotificationServer notifications;
  const fs::path package = home.path() / package_name;
  fs::copy_file(QV_NEXT_PROGRAM_PATH, package);
  start({"--hidden"});
  ASSERT_TRUE(tray.wait_for_item(deadline_in(std::chrono::seconds(20))));

  // Nothing is unpublished between cases, so the one without a manifest must come first. Titles
  // and bodies are compared whole, so a change of wording in the program has to be made here too.
  const struct {
    const char* what;
    std::function<void()> setup;
    std::string title, body;
  } cases[] = {
      {"no manifest", [] {}, "Оновлення", "Не вдалося перевірити оновлення. Спробуйте пізніше."},
      {"the running version", [&] { publish(QV_VERSION, package); }, "Оновлень немає",
       std::string("У вас остання версія ") + QV_VERSION + "."},
      {"a newer version", [&] { publish(QV_NEXT_VERSION, package); }, "Доступне оновлення",
       std::string("Версія ") + QV_NEXT_VERSION + ". Натисніть «Оновити» у вікні програми."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    // Taken before the click, so a notification from an earlier case cannot satisfy this one.
    const size_t before = notifications.received().size();
    ASSERT_TRUE(tray.click_menu_item("Перевірити оновлення"));
    // The watch may announce on its own meanwhile; the tray's answer is the one with its texts.
    EXPECT_TRUE(eventually([&] {
      const auto received = notifications.received();
      for (size_t i = before; i < received.size(); ++i)
        if (received[i].summary == c.title && received[i].body == c.body) return true;
      return false;
    })) << "no notification "
        << c.title << " / " << c.body;
  }
  EXPECT_EQ(visible_windows_named(display_name).size(), 1u);
  EXPECT_EQ(service.count(package_path), 0u) << "the tray never installs";
}

TEST(ProgramOptions, VersionAndHelpAnswerWithoutADisplay) {
  const fs::path out = fs::temp_directory_path() / ("qv-options-" + std::to_string(::getpid()));
  const struct {
    const char* option;
    std::string expected_start;
  } cases[] = {{"--version", std::string("quorvane ") + QV_VERSION + "\n"},
               {"--help", "Usage: quorvane [--hidden]\n"}};
  for (const auto& c : cases) {
    fs::remove(out);
    Process process({program_path().string(), c.option}, {}, out);
    EXPECT_EQ(process.wait_exit(), 0) << c.option;
    const std::string text = read_file(out);
    // The newline in the expected version text pins its end: 1.2 would not pass for 1.2.1. What
    // follows the first line is left open.
    EXPECT_TRUE(text.starts_with(c.expected_start)) << c.option << ": " << text;
    // Without the std::string both sides would be char pointers, and == would compare addresses.
    if (std::string(c.option) == "--help") {
      for (const char* listed : {"--hidden", "LINK", "--version", "--help"}) {
        EXPECT_NE(text.find(listed), std::string::npos) << listed;
      }
    }
  }
  fs::remove(out);
}

// Signed packages that are not the announced program: each is refused after the download,
// before anything is replaced, and the program goes on running.
TEST_F(Update, SignedPackagesThatAreNotTheAnnouncedVersionAreRefused) {
  // The build under test serves as the older one: correctly signed, but its own version is
  // QV_VERSION while the manifest says QV_NEXT_VERSION.
  const fs::path older = home.path() / "older";
  fs::copy_file(program_path(), older);
  const fs::path random = home.path() / "random";
  // 4098 bytes that are no executable: 0x7f also opens an ELF file, but here the letters ELF do
  // not follow, so the package cannot be run to ask its version.
  std::ofstream(random, std::ios::binary) << std::string(4096, '\x7f') << "qv";
  start();

  const struct {
    const char* tag;
    fs::path package;
    std::string error;
  } cases[] = {
      {"older-build-as-newer", older, std::string("не є оголошеною версією ") + QV_NEXT_VERSION},
      {"random-bytes", random, "не пройшло перевірку версії"}};
  size_t downloads = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    publish(QV_NEXT_VERSION, c.package);
    const auto outcome = call("check_update", R"({"install":true})", c.tag);
    ASSERT_EQ(outcome["ok"], true) << outcome.dump();
    EXPECT_EQ(outcome["value"]["available"], true);
    EXPECT_NE(outcome["value"]["error"].get<std::string>().find(c.error), std::string::npos)
        << outcome.dump();
    // Goes 1, then 2: each refusal follows a fresh download, and the first does not bar another
    // attempt at the same version, unlike an update that was rolled back.
    EXPECT_EQ(service.count(package_path), ++downloads);
    EXPECT_TRUE(program_unchanged());
    EXPECT_EQ(folder_entries(), std::vector<fs::path>{program_copy}) << "nothing left behind";
    EXPECT_TRUE(program->running());
  }
}

// A new build that passes the version check but ends at once when started for real.
TEST_F(Update, ARestartThatFailsPutsThePreviousProgramBackAndKeepsItRunning) {
  const fs::path package = home.path() / "exits-at-once";
  // Answers --version with the announced version, so it passes the check made before anything is
  // replaced. Any other start ends with status 1, so the failure comes only once the new file is
  // in place.
  std::ofstream(package) << "#!/bin/sh\n"
                         << "if [ \"$1\" = --version ]; then echo 'quorvane " << QV_NEXT_VERSION
                         << "'; exit 0; fi\nexit 1\n";
  publish(QV_NEXT_VERSION, package);
  start();

  const auto outcome = call("check_update", R"({"install":true})", "exits-at-once");
  ASSERT_EQ(outcome["ok"], true) << outcome.dump();
  EXPECT_EQ(outcome["value"]["available"], true);
  EXPECT_NE(outcome["value"]["error"], "") << "the page is told, so its banner goes";
  EXPECT_TRUE(program_unchanged()) << "the previous program is back";
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{program_copy});
  EXPECT_TRUE(program->running());
  EXPECT_TRUE(eventually([&] { return instance_pid() == program->pid(); }))
      << "it holds the single-instance name again";

  // call() waits for the second launch to end: it handed over instead of starting anew.
  const auto info = call("app_info", "{}", "after-failed-restart");
  ASSERT_EQ(info["ok"], true) << info.dump();
  EXPECT_EQ(info["value"]["version"], QV_VERSION);
  EXPECT_EQ(instance_pid(), program->pid());
}

// A folder the user may not write, as where the package manager installs: the watch and the
// banner stay silent, and the tray says where updates come from.
TEST_F(Update, APackageManagedInstallLeavesUpdatesToThePackageManager) {
  TrayHost tray;
  NotificationServer notifications;
  const fs::path package = home.path() / package_name;
  fs::copy_file(QV_NEXT_PROGRAM_PATH, package);
  // A newer version is really on offer, so the silence checked below is not just a lack of
  // anything to announce.
  publish(QV_NEXT_VERSION, package);
  // Root writes through mode bits, not into an immutable folder.
  read_only_folder =
      ::geteuid() == 0
          ? run_tool({"chattr", "+i", folder.string()}) == 0
          : (fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec), true);
  ASSERT_TRUE(read_only_folder);
  // Taken before the launch, so the 30 s limit below also covers start-up: if that takes 3 s, the
  // watch's check falls at 23 s and leaves 7 s to notice a request.
  const auto started = Clock::now();
  start({"--hidden"});
  ASSERT_TRUE(tray.wait_for_item(deadline_in(std::chrono::seconds(20))));

  ASSERT_TRUE(tray.click_menu_item("Перевірити оновлення"));
  EXPECT_TRUE(eventually([&] {
    for (const auto& n : notifications.received())
      if (n.summary == "Оновлення" &&
          n.body == "Оновлення Кворвейн надходять через менеджер пакунків вашої системи.")
        return true;
    return false;
  }));
  // The watch checks 20 s after the start; it must neither ask nor announce.
  const auto watch_due = started + 30s;
  // Waits out what is left until watch_due, for example 24 s if 6 s have passed, and stops early
  // if a request or a second notification turns up. The first notification is the tray's answer
  // from above.
  EXPECT_FALSE(eventually(
      [&] { return service.count(manifest_path) > 0 || notifications.received().size() > 1; },
      std::chrono::duration_cast<std::chrono::milliseconds>(watch_due - Clock::now())))
      << "no manifest request and no announcement";
  EXPECT_EQ(service.count(manifest_path), 0u);
  EXPECT_EQ(notifications.received().size(), 1u);
  EXPECT_TRUE(program->running());
}

}  // namespace
}  // namespace qv::test
