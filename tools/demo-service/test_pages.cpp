#include "demo-service/test_pages.h"

#include "demo-service/template.h"

namespace qv::demo {
namespace {

using httplib::Request;
using httplib::Response;

// Sent on every page load: where the page is, how deep its history is, whether the program's
// host object is present in this document, and whether its bridge installed itself and its
// floating back bar. Sent once the document is parsed, after the bridge has built its parts.
constexpr std::string_view kProbeScript = R"js(
(function () {
  document.addEventListener("DOMContentLoaded", function () {
    var host = typeof window.__QV_HOST__ === "object" ? "1" : "0";
    var bridge = window.__qvBridge ? "1" : "0";
    var back = document.getElementById("qv-back") ? "1" : "0";
    fetch("/__report?event=load&page=" + encodeURIComponent(location.pathname + location.search) +
          "&history=" + history.length + "&host=" + host + "&bridge=" + bridge + "&back=" + back,
          { cache: "no-store" });
  });
})();
)js";

// Helpers of the check pages: report an outcome (kept alive, so a report survives the page
// navigating away), wait in the page for a condition, and the host calls the page made, as
// they were sent.
constexpr std::string_view kCheckScript = R"js(
window.qvTest = {
  calls: [],
  report: function (tag, outcome) {
    fetch("/__report?event=check&tag=" + encodeURIComponent(tag) +
          "&outcome=" + encodeURIComponent(JSON.stringify(outcome)),
          { cache: "no-store", keepalive: true });
  },
  until: function (condition, then) {
    if (condition()) then();
    else setTimeout(function () { qvTest.until(condition, then); }, 20);
  }
};
document.addEventListener("qv:host-call", function (e) {
  var call = JSON.parse(e.detail);
  qvTest.calls.push({ cmd: call.cmd, args: call.args });
});
)js";

// A page that runs a script the test stored under a name. It is signed in (data-auth) and
// carries the cabinet's menu bar (header.top) only when asked.
constexpr std::string_view kCheckPage = R"html(<!DOCTYPE html>
<html lang="uk"><head><meta charset="utf-8"><title>Перевірка</title>
<script src="/qv-test/probe.js" defer></script></head>
<body{{auth}}>{{header}}<main><h1>Перевірка</h1></main>
<script src="/qv-test/check.js"></script>
<script src="/qv-test/scripts/{{script}}.js"></script>
</body></html>
)html";

constexpr std::string_view kMenuBar =
    R"(<header class="top"><a class="brand" href="/tenders">Кворвейн</a></header>)";

// Calls a host command named in the query and reports the outcome. It tries both ways its
// own document could reach the host, so a refused caller shows that neither worked.
constexpr std::string_view kInvokePage = R"html(<!DOCTYPE html>
<html lang="uk"><head><meta charset="utf-8"><title>Виклик</title></head>
<body><p>Виклик команди</p>
<script>
(function () {
  var q = new URLSearchParams(location.search);
  var cmd = q.get("cmd") || "";
  var args = q.has("args") ? JSON.parse(q.get("args")) : {};
  function report(outcome) {
    fetch("/__report?event=invoke&cmd=" + encodeURIComponent(cmd) + "&tag=" + encodeURIComponent(q.get("tag") || "") +
          "&outcome=" + encodeURIComponent(JSON.stringify(outcome)), { cache: "no-store" });
  }
  function via() {
    if (window.__QV_HOST__) return window.__QV_HOST__.invoke(cmd, args);
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.qvHost) return handlers.qvHost.postMessage(JSON.stringify({ cmd: cmd, args: args, page: location.href }));
    return Promise.reject("no way to the host");
  }
  via().then(function (value) { report({ ok: true, value: value === undefined ? null : value }); },
             function (error) { report({ ok: false, error: String(error) }); });
})();
</script></body></html>
)html";

// Sends raw host-channel events, as any page could, and reports every answer by its id.
// "calls" is a JSON array of event details; an item {"parts": [...]} is a text built from
// parts, each a text or [text, times], so huge calls need no huge address.
constexpr std::string_view kRawCallsPage = R"html(<!DOCTYPE html>
<html lang="uk"><head><meta charset="utf-8"><title>Сирі виклики</title></head>
<body><p>Сирі виклики</p>
<script>
(function () {
  var q = new URLSearchParams(location.search);
  var tag = q.get("tag") || "";
  function built(item) {
    if (!item || !Array.isArray(item.parts)) return item;
    return item.parts.map(function (p) { return Array.isArray(p) ? p[0].repeat(p[1]) : p; }).join("");
  }
  document.addEventListener("qv:host-reply", function (e) {
    var answer = JSON.parse(e.detail);
    if (typeof answer.error === "string") answer.error = answer.error.slice(0, 200);
    fetch("/__report?event=invoke&tag=" + encodeURIComponent(tag + "-" + String(answer.id)) +
          "&outcome=" + encodeURIComponent(JSON.stringify(answer)), { cache: "no-store" });
  });
  JSON.parse(q.get("calls")).forEach(function (item) {
    document.dispatchEvent(new CustomEvent("qv:host-call", { detail: built(item) }));
  });
})();
</script></body></html>
)html";

constexpr std::string_view kFramePage = R"html(<!DOCTYPE html>
<html lang="uk"><head><meta charset="utf-8"><title>Рамка</title></head>
<body><iframe src="{{src}}"></iframe></body></html>
)html";

constexpr std::string_view kGotoPage = R"html(<!DOCTYPE html>
<html lang="uk"><head><meta charset="utf-8"><title>Перехід</title></head>
<body><script>location.replace(new URLSearchParams(location.search).get("url"));</script></body></html>
)html";

}  // namespace

void install_test_routes(httplib::Server& server, const TestControls& controls) {
  server.Get("/__report", [](const Request&, Response& res) { res.status = 204; });
  server.Get("/qv-test/probe.js", [](const Request&, Response& res) {
    res.set_content(std::string(kProbeScript), "text/javascript; charset=utf-8");
  });
  server.Get("/qv-test/invoke", [](const Request&, Response& res) {
    res.set_content(std::string(kInvokePage), "text/html; charset=utf-8");
  });
  server.Get("/qv-test/raw-calls", [](const Request&, Response& res) {
    res.set_content(std::string(kRawCallsPage), "text/html; charset=utf-8");
  });
  server.Get("/qv-test/frame", [](const Request& req, Response& res) {
    res.set_content(fill(kFramePage, {{"src", escape_html(req.get_param_value("src"))}}),
                    "text/html; charset=utf-8");
  });
  server.Get("/qv-test/goto", [](const Request&, Response& res) {
    res.set_content(std::string(kGotoPage), "text/html; charset=utf-8");
  });
  // A server redirect to the address in "to".
  server.Get("/qv-test/redirect", [](const Request& req, Response& res) {
    res.set_redirect(req.get_param_value("to"), 302);
  });
  server.Get("/qv-test/check.js", [](const Request&, Response& res) {
    res.set_content(std::string(kCheckScript), "text/javascript; charset=utf-8");
  });
  server.Get("/qv-test/page", [](const Request& req, Response& res) {
    const bool auth = req.get_param_value("auth") == "1";
    const bool header = req.get_param_value("header") == "1";
    res.set_content(fill(kCheckPage, {{"auth", auth ? R"( data-auth="1")" : ""},
                                      {"header", header ? kMenuBar : ""},
                                      {"script", escape_html(req.get_param_value("script"))}}),
                    "text/html; charset=utf-8");
  });
  server.Get(R"(/qv-test/scripts/([\w-]+)\.js)", [&controls](const Request& req, Response& res) {
    const auto text = controls.script(req.matches[1].str());
    if (!text) {
      res.status = 404;
      return;
    }
    res.set_content(*text, "text/javascript; charset=utf-8");
  });
}

}  // namespace qv::demo
