#include "demo-service/layout.h"

#include <array>

#include "demo-service/template.h"

namespace qv::demo {

namespace {

// One stylesheet for every page, inline so a page never needs a second request.
constexpr std::string_view kStyle = R"css(
:root{--bg:#f5f6f8;--fg:#1c2230;--muted:#5a6376;--card:#fff;--line:#dce0e7;--accent:#1f5fbf;--accent-fg:#fff;--good:#1e7a46}
html[data-theme-pref="dark"]{--bg:#14171d;--fg:#e6e9ef;--muted:#9aa3b5;--card:#1d222b;--line:#2e3542;--accent:#6ea2ff;--accent-fg:#0d1320;--good:#5fd08f}
@media (prefers-color-scheme: dark){html[data-theme-pref="system"]{--bg:#14171d;--fg:#e6e9ef;--muted:#9aa3b5;--card:#1d222b;--line:#2e3542;--accent:#6ea2ff;--accent-fg:#0d1320;--good:#5fd08f}}
*{box-sizing:border-box}
body{margin:0;font:15px/1.5 "DejaVu Sans",system-ui,sans-serif;background:var(--bg);color:var(--fg)}
a{color:var(--accent)}
h1{font-size:24px;margin:0 0 16px}
h2{font-size:18px;margin:16px 0 8px}
header.top{display:flex;align-items:center;gap:24px;padding:12px 24px;background:var(--card);border-bottom:1px solid var(--line)}
header.top .brand{font-weight:700;font-size:18px;color:var(--fg);text-decoration:none}
header.top nav{display:flex;gap:18px;flex:1}
header.top nav a{color:var(--muted);text-decoration:none}
header.top nav a[aria-current="page"]{color:var(--accent);font-weight:600}
main{max-width:980px;margin:24px auto;padding:0 24px}
.site{color:var(--muted);font-size:13px;text-transform:uppercase;letter-spacing:.05em;margin:0 0 4px}
.card{background:var(--card);border:1px solid var(--line);border-radius:8px;padding:14px 18px;margin:0 0 12px}
.meta{color:var(--muted);font-size:14px}
.list{list-style:none;margin:0;padding:0}
.list a.title{font-weight:600;text-decoration:none}
.columns{display:grid;grid-template-columns:repeat(3,1fr);gap:16px}
.columns h2{margin-top:0}
dl.facts{display:grid;grid-template-columns:220px 1fr;gap:6px 16px;margin:0}
dl.facts dt{color:var(--muted)}
dl.facts dd{margin:0}
.button,button{display:inline-block;background:var(--accent);color:var(--accent-fg);border:0;border-radius:6px;padding:8px 18px;font:inherit;text-decoration:none;cursor:pointer}
.notice{border-left:4px solid var(--good);padding:8px 12px;background:var(--card)}
.error{border-left:4px solid #c0392b;padding:8px 12px;background:var(--card)}
form.login{max-width:360px;display:grid;gap:12px}
form.login input{width:100%;padding:8px;font:inherit;border:1px solid var(--line);border-radius:6px;background:var(--bg);color:var(--fg)}
iframe{width:100%;height:360px;border:1px solid var(--line);border-radius:8px;background:#fff}
)css";

constexpr std::string_view kCabinetPage = R"html(<!DOCTYPE html>
<html lang="uk" data-theme-pref="{{theme}}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{title}} — Кворвейн</title>
<style>{{style}}</style>
<script src="/qv-test/probe.js" defer></script>
</head>
<body{{auth}}>
<header class="top">
<a class="brand" href="/tenders">Кворвейн</a>
<nav>{{menu}}</nav>
{{account}}
</header>
<main>
<h1>{{title}}</h1>
{{main}}
</main>
</body>
</html>
)html";

constexpr std::string_view kPlainPage = R"html(<!DOCTYPE html>
<html lang="uk">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{title}}</title>
<style>{{style}}</style>
<script src="/qv-test/probe.js" defer></script>
</head>
<body>
<main>
<p class="site">{{site}}</p>
<h1>{{title}}</h1>
{{body}}
</main>
</body>
</html>
)html";

struct MenuItem {
  std::string_view href;
  std::string_view label;
};

constexpr std::array<MenuItem, 4> kMenu{{
    {"/tenders", "Тендери"},
    {"/funnel", "Воронка"},
    {"/settings", "Налаштування"},
    {"/billing", "Тарифи"},
}};

bool is_within(std::string_view path, std::string_view section) {
  return path == section ||
         (path.starts_with(section) && path.size() > section.size() && path[section.size()] == '/');
}

std::string menu_html(std::string_view path) {
  std::string out;
  for (const MenuItem& item : kMenu) {
    const std::string_view current = is_within(path, item.href) ? R"( aria-current="page")" : "";
    out += fill(R"(<a href="{{href}}"{{current}}>{{label}}</a>)",
                {{"href", item.href}, {"current", current}, {"label", item.label}});
  }
  return out;
}

std::string_view account_html(bool signed_in) {
  return signed_in ? R"(<form class="account" method="post" action="/logout">)"
                     R"(<button type="submit">Вийти</button></form>)"
                   : R"(<a class="account" href="/login">Увійти</a>)";
}

}  // namespace

std::string cabinet_page(const CabinetView& view, std::string_view title,
                         std::string_view main_html) {
  return fill(kCabinetPage, {{"theme", view.theme},
                             {"title", title},
                             {"style", kStyle},
                             {"auth", view.signed_in ? R"( data-auth="1")" : ""},
                             {"menu", menu_html(view.path)},
                             {"account", account_html(view.signed_in)},
                             {"main", main_html}});
}

std::string plain_page(std::string_view site_name, std::string_view title,
                       std::string_view body_html) {
  return fill(kPlainPage,
              {{"title", title}, {"style", kStyle}, {"site", site_name}, {"body", body_html}});
}

}  // namespace qv::demo
