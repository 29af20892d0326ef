// Web content is confined: the engine's web process runs in a sandbox that does not see the
// user's files, pages are granted no permission, and the profile is readable by the user alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include "harness.h"
#include "service_controls.h"

namespace qv::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::optional<pid_t> web_process_of(pid_t program) {
  for (pid_t pid : descendants(program)) {
    std::string comm = read_file("/proc/" + std::to_string(pid) + "/comm");
    if (comm.starts_with("WebKitWebProces")) return pid;
  }
  return std::nullopt;
}

std::string mount_namespace(pid_t pid) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", error).string();
}

TEST(Confinement, TheWebProcessDoesNotSeeTheUsersFiles) {
  TempHome home;
  const fs::path secret = home.path() / ".ssh/id_ed25519";
  write_file(secret, "a private key\n");
  DemoService service{home.path() / "service.log"};
  Program program{home};
  ASSERT_TRUE(eventually([&] { return !page_loads(service).empty(); }));

  std::optional<pid_t> web;
  ASSERT_TRUE(
      eventually([&] { return (web = web_process_of(program.process().pid())).has_value(); }));
  EXPECT_NE(mount_namespace(*web), mount_namespace(program.process().pid()));
  // Seen through the web process's own root: the system is there, the user's files are not.
  const fs::path its_root = "/proc/" + std::to_string(*web) + "/root";
  ASSERT_TRUE(fs::exists(its_root / "usr/lib")) << "cannot look into the web process";
  EXPECT_TRUE(fs::exists(secret));
  EXPECT_FALSE(fs::exists(its_root / secret.relative_path()));
}

// Asks for each permission a page can ask for, and reports how each request ended.
const std::string ask_for_everything = R"js(
function report(name, outcome) { qvTest.report(TAG, { name: name, outcome: outcome }); }
function settle(name, start) {
  var promise;
  try { promise = Promise.resolve(start()); } catch (e) { promise = Promise.reject(e); }
  promise.then(function (v) { report(name, "granted " + String(v)); },
               function (e) { report(name, "refused " + String(e && (e.name || e))); });
}
window.addEventListener("load", function () {
  settle("notifications", function () {
    return Notification.requestPermission().then(function (answer) {
      if (answer !== "granted") throw answer;
      return answer;
    });
  });
  settle("geolocation", function () {
    return new Promise(function (resolve, reject) {
      navigator.geolocation.getCurrentPosition(resolve, function (e) { reject("code " + e.code); });
    });
  });
  settle("user-media", function () {
    return navigator.mediaDevices.getUserMedia({ audio: true, video: true });
  });
  settle("clipboard", function () { return navigator.clipboard.readText(); });
  settle("pointer-lock", function () {
    return new Promise(function (resolve, reject) {
      document.addEventListener("pointerlockchange", function () { resolve("locked"); });
      document.addEventListener("pointerlockerror", function () { reject("pointerlockerror"); });
      document.body.requestPointerLock();
    });
  });
  settle("device-info", function () {
    return navigator.mediaDevices.enumerateDevices().then(function (devices) {
      var labelled = devices.filter(function (d) { return d.label; });
      if (!labelled.length) throw "no labels";
      return labelled.length;
    });
  });
  ["notifications", "geolocation", "camera", "microphone"].forEach(function (name) {
    settle("state-" + name, function () {
      return navigator.permissions.query({ name: name }).then(function (status) {
        if (status.state !== "granted") throw status.state;
        return status.state;
      });
    });
  });
});
)js";

const std::set<std::string> asked = {"notifications",       "geolocation",       "user-media",
                                     "clipboard",           "pointer-lock",      "device-info",
                                     "state-notifications", "state-geolocation", "state-camera",
                                     "state-microphone"};

TEST(Confinement, EveryPermissionIsRefusedToServicePagesAndForeignFrames) {
  TempHome home;
  DemoService service{home.path() / "service.log"};
  Program program{home};
  ASSERT_TRUE(eventually([&] { return !page_loads(service).empty(); }));

  struct Case {
    std::string tag;
    std::string page;  // the path the window opens
    int port;          // where the asking document reports
  };
  const std::string service_page =
      check_page("ask-service", "var TAG = 'service';\n" + ask_for_everything);
  const std::string foreign_page =
      check_page("ask-foreign", "var TAG = 'foreign';\n" + ask_for_everything);
  const Case cases[] = {
      {"service", service_page, service_port},
      {"foreign", "/qv-test/frame?src=" + encode_component(foreign_origin + foreign_page),
       foreign_port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(Program::launch_again(home, {link_to(c.page)}), 0);
    std::map<std::string, std::string> outcomes;
    ASSERT_TRUE(eventually(
        [&] {
          for (const json& report : check_reports(service, c.tag, c.port))
            outcomes[report.value("name", "")] = report.value("outcome", "");
          return outcomes.size() >= asked.size();
        },
        30s))
        << json(outcomes).dump();
    for (const auto& [name, outcome] : outcomes) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(outcome.starts_with("refused")) << outcome;
    }
    // The engine would answer "prompt" to nobody's question; the program says no itself.
    EXPECT_EQ(outcomes["state-geolocation"], "refused denied");
  }
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(Confinement, TheProfileIsPrivateAndDownloadsAreNot) {
  TempHome home;
  const std::string app_id = home.app_config_dir().filename().string();
  const fs::path data = home.path() / ".local/share" / app_id;
  const fs::path cache = home.path() / ".cache" / app_id;
  // A profile that an older version left open to everyone.
  write_file(data / "webview/cookies.sqlite", "");
  write_file(home.app_config_dir() / "theme.txt", "dark");
  for (const fs::path& path : {data, data / "webview", home.app_config_dir()})
    fs::permissions(path, fs::perms(0755));
  for (const fs::path& path :
       {data / "webview/cookies.sqlite", home.app_config_dir() / "theme.txt"})
    fs::permissions(path, fs::perms(0644));

  DemoService service{home.path() / "service.log"};
  Program program{home};
  ASSERT_TRUE(eventually([&] { return !page_loads(service).empty(); }));
  sign_in_next_visitor();
  const std::string page = check_page("download", R"js(
window.addEventListener("load", function () {
  var saved = window.__qvDownloaded;
  window.__qvDownloaded = function (path) {
    qvTest.report("download", path);
    return saved.apply(this, arguments);
  };
  qvTest.clickDownloadLink("/files/attachment?name=report.pdf");
});
)js",
                                      true);
  EXPECT_EQ(Program::launch_again(home, {link_to(page)}), 0);
  const auto saved = wait_for_check(service, "download", service_port, 60s);
  ASSERT_TRUE(saved);

  // The folders keep others out of everything in them, what an older version left included.
  for (const fs::path& folder : {data, cache, home.app_config_dir()}) {
    SCOPED_TRACE(folder.string());
    EXPECT_EQ(mode_of(folder), 0700u);
  }
  // The engine wrote the session's cookies during this run, behind a closed folder from the
  // first byte.
  EXPECT_TRUE(fs::exists(data / "webview/cookies.sqlite"));
  // The download is the user's file like any other, in the folder the program made.
  const fs::path file = saved->get<std::string>();
  EXPECT_EQ(file, (home.path() / "Downloads/report.pdf").string());
  EXPECT_EQ(mode_of(file), 0644u);
  EXPECT_EQ(mode_of(file.parent_path()), 0755u);
  EXPECT_NE(read_file(file).find("демонстраційний файл"), std::string::npos);
}

// Where the sandbox cannot start the program still shows the cabinet, and says once why.
TEST(Confinement, WithoutAWorkingSandboxThePagesRunAndTheProgramSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "hiding bwrap in a private mount namespace needs root";
  TempHome home;
  DemoService service{home.path() / "service.log"};
  const fs::path errors = home.path() / "stderr.txt";
  Process program({"/usr/bin/unshare", "--mount", "--propagation", "private", "sh", "-c",
                   "mount --bind /dev/null /usr/bin/bwrap && exec \"$0\" 2>\"$1\"",
                   program_path().string(), errors.string()},
                  home.environment());
  ASSERT_TRUE(eventually([&] { return !page_loads(service).empty(); }, 30s));
  EXPECT_TRUE(program.running());
  EXPECT_EQ(read_file(errors),
            "quorvane: web pages run without the sandbox: bwrap is missing or cannot be run\n");
}

}  // namespace
}  // namespace qv::test
