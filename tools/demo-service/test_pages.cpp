#include "demo-service/test_pages.h"

#include "demo-service/pages.h"
#include "demo-service/template.h"

namespace qv::demo {
namespace {

using httplib::Request;
using httplib::Response;

constexpr char kHtml[] = "text/html; charset=utf-8";
constexpr char kScript[] = "text/javascript; charset=utf-8";

constexpr std::string_view kMenuBar =
    R"(<header class="top"><a class="brand" href="/tenders">Кворвейн</a></header>)";

void serve_file(httplib::Server& server, const std::string& path, std::string_view page,
                const char* content_type) {
  server.Get(path, [page, content_type](const Request&, Response& res) {
    res.set_content(std::string(page_file(page)), content_type);
  });
}

}  // namespace

void install_test_routes(httplib::Server& server, const TestControls& controls) {
  server.Get("/__report", [](const Request&, Response& res) { res.status = 204; });
  // Sent on every page load: where the page is, how deep its history is, whether the program's
  // host object is present in this document, and whether its bridge installed itself and its
  // floating back bar. Sent once the document is parsed, after the bridge has built its parts.
  serve_file(server, "/qv-test/probe.js", "test/probe.js", kScript);
  // Calls a host command named in the query and reports the outcome. It tries both ways its
  // own document could reach the host, so a refused caller shows that neither worked.
  serve_file(server, "/qv-test/invoke", "test/invoke.html", kHtml);
  // Sends raw host-channel events, as any page could, and reports every answer by its id.
  // "calls" is a JSON array of event details; an item {"parts": [...]} is a text built from
  // parts, each a text or [text, times], so huge calls need no huge address.
  serve_file(server, "/qv-test/raw-calls", "test/raw-calls.html", kHtml);
  server.Get("/qv-test/frame", [](const Request& req, Response& res) {
    res.set_content(
        fill(page_file("test/frame.html"), {{"src", escape_html(req.get_param_value("src"))}}),
        kHtml);
  });
  serve_file(server, "/qv-test/goto", "test/goto.html", kHtml);
  // A server redirect to the address in "to".
  server.Get("/qv-test/redirect", [](const Request& req, Response& res) {
    res.set_redirect(req.get_param_value("to"), 302);
  });
  // Helpers of the check pages: report an outcome (kept alive, so a report survives the page
  // navigating away), wait in the page for a condition, and the host calls the page made, as
  // they were sent.
  serve_file(server, "/qv-test/check.js", "test/check.js", kScript);
  // A page that runs a script the test stored under a name. It is signed in (data-auth) and
  // carries the cabinet's menu bar (header.top) only when asked.
  server.Get("/qv-test/page", [](const Request& req, Response& res) {
    const bool auth = req.get_param_value("auth") == "1";
    const bool header = req.get_param_value("header") == "1";
    res.set_content(fill(page_file("test/check-page.html"),
                         {{"auth", auth ? R"( data-auth="1")" : ""},
                          {"header", header ? kMenuBar : ""},
                          {"script", escape_html(req.get_param_value("script"))}}),
                    kHtml);
  });
  // A picture for pages that need one; also under any name, which need not say it is one.
  const auto picture = [](const Request&, Response& res) {
    res.set_content(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80">)"
        R"(<rect width="120" height="80" fill="#0f5fa8"/><circle cx="60" cy="40" r="24" )"
        R"(fill="#7fe3d8"/></svg>)",
        "image/svg+xml");
  };
  server.Get("/qv-test/picture.svg", picture);
  server.Get(R"(/qv-test/pictures/[^/]+)", picture);
  server.Get(R"(/qv-test/scripts/([\w-]+)\.js)", [&controls](const Request& req, Response& res) {
    const auto text = controls.script(req.matches[1].str());
    if (!text) {
      res.status = 404;
      return;
    }
    res.set_content(*text, kScript);
  });
}

}  // namespace qv::demo
