// The start page alone in the engine, given targets the program itself never gives it.
#include <gtest/gtest.h>

#include "harness.h"
#include "platform/gtk/window/local_content.h"

namespace qv::test {
namespace {

class StartPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  void SetUp() override {
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    platform::internal::register_local_content(context, config_);
    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    const std::string shell = "window.__QV_SHELL__={base:\"" + service_origin + "/\"};";
    WebKitUserScript* script =
        webkit_user_script_new(shell.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", scripts, nullptr));
    g_object_unref(scripts);
    g_object_unref(context);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  }
  void TearDown() override { gtk_widget_destroy(window_); }

  // Loads the start page as the program does, with `to` as given, and waits, running the event
  // loop, until the service sees a page load on `path`.
  bool start_leads_to(const std::string& to, const std::string& path) {
    const size_t before = service.count(path);
    const std::string start = "qvshell://localhost/index.html?to=" + encode_component(to);
    webkit_web_view_load_uri(view_, start.c_str());
    return eventually([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return service.count(path) > before;
    });
  }

  TempHome home;
  DemoService service{home.path() / "service.log"};
  const Config config_ = materialize_config();
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

TEST_F(StartPage, GoesOnlyToWebAddresses) {
  struct Case {
    std::string to;
    std::string page;
  };
  const Case cases[] = {
      {service_origin + "/funnel", "/funnel"},
      // Other schemes fall back to the cabinet, also where their origin is the service's.
      {"blob:" + service_origin + "/tenders-blob", "/tenders"},
      {"javascript:location.href='" + service_origin + "/stolen'", "/tenders"},
      {"data:text/html,<p>x</p>", "/tenders"},
  };
  for (const Case& c : cases) EXPECT_TRUE(start_leads_to(c.to, c.page)) << c.to;
}

}  // namespace
}  // namespace qv::test
