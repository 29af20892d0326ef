// Pages calling the host: who may call, argument checks, and the information and theme commands.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <set>

#include "harness.h"
#include "x11_window.h"

namespace qv::test {
namespace {

std::string invoke_page(const std::string& cmd, const std::string& args, const std::string& tag) {
  return "/qv-test/invoke?cmd=" + encode_component(cmd) + "&args=" + encode_component(args) +
         "&tag=" + tag;
}

class Commands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.wait_for("/tenders")); }

  // Opens a cabinet path in the running program, as a second launch with a link does.
  void open(const std::string& cabinet_path) {
    EXPECT_EQ(Program::launch_again(home, {link_to(cabinet_path)}), 0);
  }

  nlohmann::ordered_json call(const std::string& cmd, const std::string& args,
                              const std::string& tag) {
    open(invoke_page(cmd, args, tag));
    auto outcome = wait_for_invoke_report(service, tag);
    EXPECT_TRUE(outcome) << tag;
    return outcome.value_or(nlohmann::ordered_json::object());
  }

  std::string theme_file_content() const {
    std::ifstream in(home.app_config_dir() / "theme.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  TempHome home;
  DemoService service{home.path() / "service.log"};
  Program program{home};
};

TEST_F(Commands, OnlyTheServiceInTheMainWindowMayCall) {
  struct Case {
    std::string tag;
    std::string (*path)(
        const std::string& invoke);  // the page opened in the window, around the caller
    std::string origin;              // where the caller's page comes from
    bool allowed;
  };
  const auto top_level = [](const std::string& invoke) {
    return "/qv-test/goto?url=" + encode_component(invoke);
  };
  const auto in_frame = [](const std::string& invoke) {
    return "/qv-test/frame?src=" + encode_component(invoke);
  };
  // Foreign documents reach the window only as frames: the navigation policy hands foreign
  // top-level pages to the desktop.
  const Case cases[] = {
      {"service", top_level, service_origin, true},
      {"foreign-frame", in_frame, foreign_origin, false},
      {"service-frame", in_frame, service_origin, false},
      {"look-alike-frame", in_frame, "http://localhost:" + std::to_string(service_port), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // The service's call stores "dark"; every later caller asks for "light", so a refused call
    // that reached the command would have to write the file.
    const std::string args = c.allowed ? R"({"theme":"dark"})" : R"({"theme":"light"})";
    open(c.path(c.origin + invoke_page("set_theme", args, c.tag)));
    const int report_port = c.origin == foreign_origin ? foreign_port : service_port;
    const auto outcome = wait_for_invoke_report(service, c.tag, report_port);
    ASSERT_TRUE(outcome);
    EXPECT_EQ((*outcome)["ok"], c.allowed) << outcome->dump();
    // A refused call never reaches the command, so the theme file is never written.
    EXPECT_EQ(std::filesystem::exists(home.app_config_dir() / "theme.txt"), c.allowed);
    std::filesystem::remove(home.app_config_dir() / "theme.txt");
  }
}

TEST_F(Commands, ArgumentsAreCheckedBeforeTheCommandRuns) {
  struct Case {
    std::string cmd;
    std::string args;
    bool ok;
    std::vector<std::string> error_names;
  };
  const Case cases[] = {
      {"set_theme", "{}", false, {"set_theme", "theme"}},
      {"set_theme", R"({"theme":1})", false, {"set_theme", "theme"}},
      {"set_theme", R"({"theme":null})", false, {"set_theme", "theme"}},
      {"set_theme", R"({"Theme":"dark"})", false, {"set_theme", "theme"}},
      {"set_theme", R"({"theme":"light","extra":[1,2]})", true, {}},
      {"app_info", R"({"unused":true})", true, {}},
      {"no_such_command", "{}", false, {"no_such_command"}},
      {"App_Info", "{}", false, {"App_Info"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args);
    const auto outcome = call(c.cmd, c.args, "args" + std::to_string(n++));
    EXPECT_EQ(outcome["ok"], c.ok) << outcome.dump();
    for (const std::string& name : c.error_names)
      EXPECT_NE(outcome.value("error", "").find(name), std::string::npos) << outcome.dump();
  }
}

// The ids of every answer the raw-calls page reported under its tag.
std::set<std::string> answered_ids(const DemoService& service, const std::string& tag, int port) {
  std::set<std::string> ids;
  for (const auto& request : service.requests()) {
    if (request.value("path", "") != "/__report" || request.value("port", 0) != port) continue;
    const auto reported = query_value(request.value("query", ""), "tag").value_or("");
    if (reported.starts_with(tag + "-")) ids.insert(reported.substr(tag.size() + 1));
  }
  return ids;
}

TEST_F(Commands, MalformedCallsAreRefusedAndTheProgramCarriesOn) {
  struct Case {
    std::string detail;                  // the event's detail, as an item of the raw-calls page
    std::string id;                      // the id an answer would carry back
    std::optional<std::string> refusal;  // how the answer's error begins; nullopt: no answer
  };
  const auto text = [](const std::string& detail) { return nlohmann::json(detail).dump(); };
  const std::string malformed = "malformed command call";
  const Case cases[] = {
      {text(R"({"id":1,"cmd":1})"), "1", malformed},
      {text(R"({"id":2,"cmd":null})"), "2", malformed},
      {text(R"({"id":3,"cmd":{}})"), "3", malformed},
      {text(R"({"id":4,"cmd":["app_info"]})"), "4", malformed},
      {text(R"({"id":5,"cmd":"app_info","args":"theme"})"), "5", malformed},
      {text(R"({"id":6,"cmd":"app_info","args":null})"), "6", malformed},
      {text(R"({"id":7,"cmd":"app_info","args":[]})"), "7", malformed},
      {R"({"parts":["{\"id\":8,\"cmd\":\"app_info\",\"args\":{\"a\":",["[",100000],["]",100000],"}}"]})",
       "8", malformed},
      {text(R"({"id":9,"cmd":"\ud800"})"), "9", malformed},
      // A lone surrogate itself in the page's text, not its escape.
      {R"("{\"id\":10,\"cmd\":\"\ud800\"}")", "10", malformed},
      {R"({"parts":["{\"id\":11,\"cmd\":\"",["a",1000000],"\"}"]})", "11", "command aaaa"},
      {text(R"({"cmd":"app_info"})"), "undefined", std::nullopt},
      {text(R"({"id":"13","cmd":"app_info"})"), "13", std::nullopt},
      {text("not json"), "undefined", std::nullopt},
      {"15", "undefined", std::nullopt},
      // A detail that is an object rather than a text.
      {R"({"id":16,"cmd":"app_info"})", "16", std::nullopt},
  };
  std::string calls = "[";
  for (const Case& c : cases) calls += c.detail + ",";
  calls += text(R"({"id":99,"cmd":"app_info"})") + "]";

  // Only the service's own pages carry calls to the host: a foreign page is never the window's
  // page (the navigation policy hands it to the desktop) and frames have no channel. How the host
  // refuses a foreign page's calls is a table of the page-call unit tests.
  const std::string tag = "raw-service";
  open("/qv-test/raw-calls?tag=" + tag + "&calls=" + encode_component(calls));
  const auto valid = wait_for_invoke_report(service, tag + "-99", service_port);
  ASSERT_TRUE(valid) << "the valid call after the malformed ones got no answer";
  EXPECT_EQ((*valid)["ok"], true) << valid->dump();

  std::set<std::string> expected_ids = {"99"};
  for (const Case& c : cases) {
    if (!c.refusal) continue;
    expected_ids.insert(c.id);
    const auto outcome = wait_for_invoke_report(service, tag + "-" + c.id, service_port);
    ASSERT_TRUE(outcome) << c.detail;
    EXPECT_EQ((*outcome)["ok"], false) << outcome->dump();
    EXPECT_TRUE(outcome->value("error", "").starts_with(*c.refusal)) << outcome->dump();
  }
  EXPECT_EQ(answered_ids(service, tag, service_port), expected_ids)
      << "a call without an id was answered";
  EXPECT_TRUE(program.process().running());
  EXPECT_EQ(call("app_info", "{}", "after-raw")["ok"], true);
}

TEST_F(Commands, AppInfoDescribesTheProgram) {
  const auto outcome = call("app_info", "{}", "info");
  ASSERT_EQ(outcome["ok"], true) << outcome.dump();
  const auto& info = outcome["value"];
  std::vector<std::string> keys;
  for (const auto& item : info.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "os", "base", "autostart", "theme"}));
  EXPECT_EQ(info["version"], QV_VERSION);
  EXPECT_EQ(info["os"], "linux");
  EXPECT_EQ(info["base"], service_origin + "/");
  EXPECT_EQ(info["autostart"], false);
  EXPECT_EQ(info["theme"], "system");
}

ino_t inode_of(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(Commands, SetThemeAppliesEveryTimeAndWritesOnlyChanges) {
  const std::string window = visible_windows_named(display_name).front();
  const auto theme_file = home.app_config_dir() / "theme.txt";
  struct Step {
    std::string sent;
    std::string stored;
    bool dark_window;
  };
  const Step steps[] = {
      {"dark", "dark", true}, {"Dark", "system", false}, {"dark", "dark", true},
      {"", "system", false},  {"light", "light", false}, {"light", "light", false},
  };
  int n = 0;
  std::string previous = "system";
  for (const Step& step : steps) {
    SCOPED_TRACE("set_theme " + step.sent);
    const ino_t before = inode_of(theme_file);
    const std::string tag = "theme" + std::to_string(n++);
    EXPECT_EQ(call("set_theme", nlohmann::json{{"theme", step.sent}}.dump(), tag)["ok"], true);
    EXPECT_EQ(call("app_info", "{}", tag + "-info")["value"]["theme"], step.stored);
    EXPECT_EQ(theme_file_content(), step.stored);
    EXPECT_TRUE(eventually(
        [&] {
          return (window_string_property(window, "_GTK_THEME_VARIANT") == "dark") ==
                 step.dark_window;
        },
        5s));
    if (step.stored == previous) {
      EXPECT_EQ(inode_of(theme_file), before) << "an unchanged theme was written again";
    }
    previous = step.stored;
  }
}

}  // namespace
}  // namespace qv::test
