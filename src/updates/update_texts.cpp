#include "updates/update_texts.h"

#include "core/json_literal.h"

namespace qv {

Notice tray_notice(const UpdateInfo& outcome, std::string_view running_version) {
  if (outcome.available)
    return {"Доступне оновлення",
            "Версія " + outcome.version + ". Натисніть «Оновити» у вікні програми."};
  if (!outcome.error.empty())
    return {"Оновлення", "Не вдалося перевірити оновлення. Спробуйте пізніше."};
  return {"Оновлень немає", "У вас остання версія " + std::string(running_version) + "."};
}

Notice package_manager_notice() {
  return {"Оновлення", "Оновлення Кворвейн надходять через менеджер пакунків вашої системи."};
}

Notice watch_notice(std::string_view version) {
  return {
      "Доступне оновлення Кворвейн",
      "Версія " + std::string(version) + " — встановіть через меню в треї або банер у програмі."};
}

Notice put_back_notice(std::string_view version, std::string_view failure) {
  return {"Оновлення скасовано",
          "Версію " + std::string(version) + " не встановлено: " + std::string(failure) + "."};
}

std::string banner_call(std::string_view version) {
  return "window.__qvUpdate&&window.__qvUpdate(" + json_string_literal(version) + ")";
}

}  // namespace qv
