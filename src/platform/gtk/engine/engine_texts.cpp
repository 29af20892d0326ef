/*
 * Words the waiting notice around a clock time that the caller has already formatted.
 */
#include "platform/gtk/engine/engine_texts.h"

namespace qv::platform::internal {

std::string waiting_notice(const std::string& next_try) {
  // Given "14:05:09", the text ends in "о 14:05:09."
  return "Сторінки кабінету зараз не відкриваються: вбудований переглядач вебсторінок "
         "завершує роботу одразу після запуску. Наступна спроба о " +
         next_try + ".";
}

}  // namespace qv::platform::internal
