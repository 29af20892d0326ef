#include "demo-service/foreign_pages.h"

#include "demo-service/layout.h"
#include "demo-service/template.h"

namespace qv::demo {

namespace {

constexpr std::string_view kForeignSite = "Зовнішній сайт";

constexpr std::string_view kOutsideBody = R"(<section class="card">
<p>Це сторінка іншого сайту. Вона не належить до кабінету «Кворвейн».</p>
<p>Замовник публікує тут оголошення, роз'яснення та зміни до тендерної документації.</p>
</section>
)";

constexpr std::string_view kPaymentBody = R"(<section class="card">
<p>Одержувач: ТОВ «Кворвейн»</p>
<p>Призначення: тариф «Професійний», 1 місяць</p>
<p>Сума: <b>1 200 грн</b></p>
<p><a class="button" href="{{cabinet}}/billing?paid=1">Сплатити</a></p>
</section>
)";

constexpr std::string_view kFramingBody =
    R"(<p class="meta">Нижче вбудовано список тендерів кабінету.</p>
<iframe src="{{cabinet}}/tenders" title="Кабінет"></iframe>
)";

}  // namespace

std::string outside_page() {
  return plain_page(kForeignSite, "Оголошення замовника", kOutsideBody);
}

std::string payment_page(const SiteUrls& urls) {
  return plain_page(kForeignSite, "Оплата замовлення",
                    fill(kPaymentBody, {{"cabinet", urls.cabinet}}));
}

std::string framing_page(const SiteUrls& urls) {
  return plain_page(kForeignSite, "Сторінка з вбудованим кабінетом",
                    fill(kFramingBody, {{"cabinet", urls.cabinet}}));
}

}  // namespace qv::demo
