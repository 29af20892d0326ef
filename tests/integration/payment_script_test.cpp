// The payment page script in the engine, on a foreign page of the demo service, evaluated the
// way the program does once such a page has loaded.
#include <gtest/gtest.h>

#include <fstream>

#include "harness.h"
#include "platform/gtk/registry/registry.h"
#include "service_controls.h"
#include "window/navigation_policy.h"

namespace qv::test {
namespace {

using nlohmann::json;

class PaymentScript : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  void SetUp() override { new_view(); }
  void TearDown() override { gtk_widget_destroy(window_); }

  // A view of its own, with an empty history.
  void new_view() {
    if (window_) gtk_widget_destroy(window_);
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    g_object_unref(context);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
  }

  // Waits, running the event loop, for the condition.
  static bool pumping_until(const std::function<bool()>& condition) {
    return eventually([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return condition();
    });
  }

  // Loads a foreign check page running `page_script` and waits until it says it is ready.
  void load_foreign(const std::string& tag, const std::string& page_script,
                    const std::string& origin = foreign_origin, int port = foreign_port) {
    const std::string page = check_page(tag, "var TAG = " + json(tag).dump() + ";\n" + page_script);
    webkit_web_view_load_uri(view_, (origin + page).c_str());
    ASSERT_TRUE(
        pumping_until([&] { return !check_reports(service, tag + "-ready", port).empty(); }));
  }

  void evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  // What the page reported under the tag after the test's script ran in it.
  json run(const std::string& tag, const std::string& script, int port = foreign_port) {
    evaluate(script);
    std::optional<json> outcome;
    pumping_until([&] {
      const auto reports = check_reports(service, tag, port);
      if (!reports.empty()) outcome = reports.front();
      return outcome.has_value();
    });
    EXPECT_TRUE(outcome) << tag;
    return outcome.value_or(json());
  }

  bool requested(const std::string& path, int port) {
    return pumping_until([&] { return service.count(path, port) > 0; });
  }

  TempHome home;
  DemoService service{home.path() / "service.log"};
  const url::Url base = *url::parse(service_origin + "/");
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// A provider page of its own: counts what reaches its handlers and what it asked of history.
const std::string provider_page = R"js(
window.seen = [];
["click", "mousedown"].forEach(function (type) {
  document.addEventListener(type, function () { seen.push("document " + type); });
  window.addEventListener(type, function () { seen.push("window " + type); });
});
window.backs = 0;
history.back = function () { backs++; };
window.addEventListener("load", function () { qvTest.report(TAG + "-ready", true); });
)js";

TEST_F(PaymentScript, BuildsOneBarWhoseClicksStayOurs) {
  load_foreign("bar", provider_page);
  const std::string script = payment_script(base);
  evaluate(script);
  evaluate(script);
  const json outcome = run("bar", R"js(
history.pushState({}, "", location.href + "&step=2");
var bars = document.querySelectorAll("#qv-pay-back");
var buttons = [].map.call(bars[0].children, function (b) {
  var svg = b.firstChild;
  return { type: b.type, title: b.title, label: b.textContent,
           svg: svg.namespaceURI, outlines: svg.children.length };
});
bars[0].children[0].click();
document.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", altKey: true }));
document.dispatchEvent(new MouseEvent("mouseup", { button: 3 }));
document.dispatchEvent(new MouseEvent("mouseup", { button: 4 }));
qvTest.report("bar", { bars: bars.length, buttons: buttons, backs: backs, seen: seen });
)js");
  EXPECT_EQ(outcome["bars"], 1);
  EXPECT_EQ(outcome["buttons"], json::parse(R"json([
      {"type":"button","title":"Назад (Alt+← / ⌘[)","label":"Назад",
       "svg":"http://www.w3.org/2000/svg","outlines":2
},
      {"type":"button","title":"Повернутися до тарифів у кабінеті","label":"До кабінету",
       "svg":"http://www.w3.org/2000/svg","outlines":2}])json"));
  // The button, the key and the mouse's back button, each once: the second evaluation added no
  // listeners of its own.
  EXPECT_EQ(outcome["backs"], 3);
  EXPECT_EQ(outcome["seen"], json::array()) << "the page saw a click on the bar";
}

TEST_F(PaymentScript, PutsTheBarBackWhenThePageReplacesItsBody) {
  load_foreign("redraw", provider_page);
  evaluate(payment_script(base));
  const json outcome = run("redraw", R"js(
var before = !!document.getElementById("qv-pay-back");
document.documentElement.replaceChild(document.createElement("body"), document.body);
var removed = !document.getElementById("qv-pay-back");
qvTest.until(function () { return document.getElementById("qv-pay-back"); }, function () {
  qvTest.report("redraw", { before: before, removed: removed,
                            inNewBody: document.body.contains(document.getElementById("qv-pay-back")) });
});
)js");
  EXPECT_EQ(outcome, (json{{"before", true}, {"removed", true}, {"inNewBody", true}}));
}

const std::string page_ready =
    "window.addEventListener('load', function () { qvTest.report(TAG + '-ready', true); });";

TEST_F(PaymentScript, LeadsToTheCabinetsBillingPage) {
  struct Case {
    std::string tag;
    std::string script;
    std::string button_or_gesture;
    int billing_port;
  };
  // The address the host passes wins; without it the script's own service address is used.
  const std::string own_default = payment_script(base).substr(payment_script(base).find('\n') + 1);
  const Case cases[] = {
      {"home-button", payment_script(*url::parse(foreign_origin + "/")),
       R"(document.getElementById("qv-pay-back").children[1].click();)", foreign_port},
      {"home-default", own_default,
       R"(document.getElementById("qv-pay-back").children[1].click();)", service_port},
      {"back-alone", payment_script(base),
       R"(document.getElementById("qv-pay-back").children[0].click();)", service_port},
      {"alt-left-alone", payment_script(base),
       R"(document.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", altKey: true }));)",
       service_port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const size_t before = service.count("/billing", c.billing_port);
    // The page is the first in its history.
    new_view();
    load_foreign(c.tag, page_ready);
    evaluate(c.script);
    evaluate(c.button_or_gesture);
    EXPECT_TRUE(pumping_until([&] { return service.count("/billing", c.billing_port) > before; }));
  }
}

// A provider's page is a top-level page of the window, so the cabinet's bridge script reaches
// it too; it must leave the page alone, whatever the page's host looks like.
TEST_F(PaymentScript, TheCabinetsBridgeStaysOutOfProviderPages) {
  std::ifstream in(QV_BRIDGE_SCRIPT_PATH, std::ios::binary);
  const std::string bridge{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(bridge.empty());
  struct Case {
    std::string tag;
    std::string origin;
    int port;
  };
  const Case cases[] = {
      {"bridge-foreign", foreign_origin, foreign_port},
      {"bridge-look-alike", "http://localhost:" + std::to_string(service_port), service_port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    load_foreign(c.tag, page_ready, c.origin, c.port);
    evaluate(bridge);
    EXPECT_EQ(run(c.tag, report_bridge_globals(), c.port), no_bridge_globals());
  }
}

}  // namespace
}  // namespace qv::test
