#include "demo-service/cabinet_pages.h"

#include <array>

#include "demo-service/template.h"
#include "demo-service/tenders.h"

namespace qv::demo {

namespace {

constexpr std::string_view kCabinetSite = "Кворвейн";

// Page templates: {{name}} is filled by fill(); single braces are literal text.

constexpr std::string_view kTenderListItem = R"(<li class="card">
<a class="title" href="/tenders/{{id}}">{{title}}</a>
<div class="meta">{{buyer}} · {{amount}} · подання до {{deadline}}</div>
</li>
)";

constexpr std::string_view kTendersMain =
    R"(<p class="meta">Знайдено {{count}} тендерів за вашими фільтрами.</p>
<ul class="list">
{{items}}</ul>
)";

constexpr std::string_view kTenderMain = R"(<p><a href="/tenders">← До списку тендерів</a></p>
<article class="card">
<dl class="facts">
<dt>Номер оголошення</dt><dd>UA-2026-02-{{id}}</dd>
<dt>Замовник</dt><dd>{{buyer}}</dd>
<dt>Очікувана вартість</dt><dd>{{amount}}</dd>
<dt>Кінцевий строк подання</dt><dd>{{deadline}}</dd>
<dt>Етап у воронці</dt><dd>{{stage}}</dd>
</dl>
<h2>Документи</h2>
<ul><li><a href="/docs/tenders/{{id}}">Тендерна документація до оголошення {{id}}</a></li>
<li><a download href="/files/attachment-utf8?name=Документація UA-2026-02-{{id}}.txt">Завантажити документацію (файл)</a></li>
<li><a href="/files">Інші файли для завантаження</a></li></ul>
<h2>Посилання</h2>
<ul><li><a href="{{foreign}}/outside">Оголошення на сайті замовника</a></li></ul>
</article>
)";

constexpr std::string_view kFunnelColumn = R"(<section>
<h2>{{stage}}</h2>
<ul class="list">
{{items}}</ul>
</section>
)";

constexpr std::string_view kFunnelMain = R"(<div class="columns">
{{new}}{{work}}{{submitted}}</div>
)";

constexpr std::string_view kThemeLink = R"(<li><a href="?theme={{value}}"{{mark}}>{{label}}</a></li>
)";

constexpr std::string_view kSettingsMain = R"(<section class="card">
<h2>Тема оформлення</h2>
<ul class="themes">
{{links}}</ul>
</section>
<section class="card">
<h2>Сповіщення</h2>
<p>Ми повідомляємо про нові тендери за вашими фільтрами щодня о 9:00 та одразу, коли
замовник змінює умови тендера, який ви відстежуєте.</p>
<p>Сповіщення надходять на електронну пошту, вказану під час реєстрації, і в застосунок
для комп'ютера.</p>
</section>
)";

constexpr std::string_view kPaidNotice =
    R"(<p class="notice">Оплату отримано. Дякуємо! Тариф «Професійний» активовано.</p>
)";

constexpr std::string_view kBillingMain = R"({{notice}}<div class="columns">
<section class="card">
<h2>Базовий</h2>
<p>1 фільтр, сповіщення раз на день.</p>
<p><b>0 грн</b> на місяць</p>
</section>
<section class="card">
<h2>Професійний</h2>
<p>До 20 фільтрів, миттєві сповіщення, воронка.</p>
<p><b>1 200 грн</b> на місяць</p>
</section>
<section class="card">
<h2>Команда</h2>
<p>Без обмежень, до 10 користувачів.</p>
<p><b>4 800 грн</b> на місяць</p>
</section>
</div>
<p>До сплати за тариф «Професійний»: 1 200 грн.</p>
<p><a class="button" href="{{foreign}}/pay">Оплатити</a></p>
)";

constexpr std::string_view kFrameHostMain =
    R"(<p class="meta">Нижче вбудовано сторінку з іншого сайту.</p>
<iframe src="{{foreign}}/outside" title="Сторінка партнера"></iframe>
)";

constexpr std::string_view kAlreadySignedIn =
    R"(<p class="notice">Ви вже увійшли. <a href="/tenders">Перейти до тендерів</a></p>
)";

constexpr std::string_view kMissingFields = R"(<p class="error">Вкажіть логін і пароль.</p>
)";

constexpr std::string_view kLoginBody =
    R"({{already}}{{error}}<form class="card login" method="post" action="/login">
<label>Логін<input name="login" autocomplete="username" required></label>
<label>Пароль<input name="password" type="password" autocomplete="current-password" required></label>
<button type="submit">Увійти</button>
</form>
<p class="meta">
<a href="/legal/terms">Умови використання</a> ·
<a href="/legal/privacy">Політика конфіденційності</a>
</p>
)";

constexpr std::string_view kDocsBody = R"(<p class="meta">Розділ: <code>{{path}}</code></p>
<section class="card">
<h2>Доступ</h2>
<p>Запити до API підписуються ключем із розділу «Налаштування». Відповіді надходять
у форматі JSON у кодуванні UTF-8.</p>
<h2>Тендери</h2>
<p><code>GET /api/v1/tenders</code> — тендери за вашими фільтрами.<br>
<code>GET /api/v1/tenders/{id}</code> — дані одного тендера.</p>
<h2>Воронка</h2>
<p><code>POST /api/v1/funnel/{id}</code> — перемістити тендер на інший етап.</p>
</section>
<p><a href="/tenders">До кабінету</a></p>
)";

constexpr std::string_view kLegalBody = R"(<section class="card">
<p>Цей документ визначає умови, на яких ви користуєтеся сервісом моніторингу тендерів
«Кворвейн». Користуючись сервісом, ви погоджуєтеся з цими умовами.</p>
<p>Ми обробляємо персональні дані лише для надання послуг і не передаємо їх третім особам,
крім випадків, передбачених законодавством України.</p>
<p>Редакція від 1 лютого 2026 року.</p>
</section>
)";

constexpr std::string_view kNotFoundBody =
    R"(<p>Можливо, посилання застаріло або в адресі є помилка.</p>
<p><a href="{{home}}">Повернутися на головну</a></p>
)";

std::string tender_list_item(const Tender& t) {
  return fill(kTenderListItem, {{"id", std::to_string(t.id)},
                                {"title", t.title},
                                {"buyer", t.buyer},
                                {"amount", format_uah(t.amount_uah)},
                                {"deadline", t.deadline}});
}

std::string funnel_column(Stage stage) {
  std::string items;
  for (const Tender& t : listed_tenders()) {
    if (t.stage == stage) items += tender_list_item(t);
  }
  return fill(kFunnelColumn, {{"stage", stage_name(stage)}, {"items", items}});
}

struct ThemeChoice {
  std::string_view value;
  std::string_view label;
};

constexpr std::array<ThemeChoice, 3> kThemeChoices{{
    {"light", "Світла"},
    {"dark", "Темна"},
    {"system", "Як у системі"},
}};

std::string theme_links(std::string_view current) {
  std::string out;
  for (const ThemeChoice& choice : kThemeChoices) {
    const std::string_view mark = choice.value == current ? R"( aria-current="true")" : "";
    out += fill(kThemeLink, {{"value", choice.value}, {"mark", mark}, {"label", choice.label}});
  }
  return out;
}

std::string_view legal_title(std::string_view name) {
  if (name == "terms") return "Умови використання";
  if (name == "privacy") return "Політика конфіденційності";
  if (name == "offer") return "Публічна оферта";
  return "Правова інформація";
}

}  // namespace

std::string tenders_page(const CabinetView& view) {
  std::string items;
  for (const Tender& t : listed_tenders()) items += tender_list_item(t);
  const std::string count = std::to_string(listed_tenders().size());
  return cabinet_page(view, "Тендери", fill(kTendersMain, {{"count", count}, {"items", items}}));
}

std::string tender_page(const CabinetView& view, const SiteUrls& urls, std::uint32_t id) {
  const Tender t = tender_by_id(id);
  return cabinet_page(view, t.title,
                      fill(kTenderMain, {{"id", std::to_string(t.id)},
                                         {"buyer", t.buyer},
                                         {"amount", format_uah(t.amount_uah)},
                                         {"deadline", t.deadline},
                                         {"stage", stage_name(t.stage)},
                                         {"foreign", urls.foreign}}));
}

std::string funnel_page(const CabinetView& view) {
  return cabinet_page(view, "Воронка",
                      fill(kFunnelMain, {{"new", funnel_column(Stage::kNew)},
                                         {"work", funnel_column(Stage::kInProgress)},
                                         {"submitted", funnel_column(Stage::kSubmitted)}}));
}

std::string settings_page(const CabinetView& view) {
  return cabinet_page(view, "Налаштування",
                      fill(kSettingsMain, {{"links", theme_links(view.theme)}}));
}

std::string billing_page(const CabinetView& view, const SiteUrls& urls, bool paid) {
  return cabinet_page(
      view, "Тарифи",
      fill(kBillingMain, {{"notice", paid ? kPaidNotice : ""}, {"foreign", urls.foreign}}));
}

std::string frame_host_page(const CabinetView& view, const SiteUrls& urls) {
  return cabinet_page(view, "Сторінка партнера", fill(kFrameHostMain, {{"foreign", urls.foreign}}));
}

std::string login_page(bool signed_in, LoginProblem problem) {
  const std::string_view error = problem == LoginProblem::kMissingFields ? kMissingFields : "";
  return plain_page(
      kCabinetSite, "Вхід до кабінету",
      fill(kLoginBody, {{"already", signed_in ? kAlreadySignedIn : ""}, {"error", error}}));
}

std::string docs_page(std::string_view path) {
  return plain_page(kCabinetSite, "Документація API",
                    fill(kDocsBody, {{"path", escape_html(path)}}));
}

std::string legal_page(std::string_view name) {
  return plain_page(kCabinetSite, legal_title(name), kLegalBody);
}

std::string not_found_page(std::string_view home_href) {
  return plain_page("Помилка 404", "Сторінку не знайдено",
                    fill(kNotFoundBody, {{"home", home_href}}));
}

}  // namespace qv::demo
