/*
 * Builds the counted notice line and two page scripts whose && guard skips the call where the page
 * defines no __qvToast.
 */
#include "downloads/download_texts.h"

namespace qv {

std::string more_interrupted_text(std::size_t more) { return "і ще " + std::to_string(more); }

std::string download_started_script() {
  return "window.__qvToast&&window.__qvToast('Завантаження…')";
}

std::string download_failed_script() {
  return "window.__qvToast&&window.__qvToast('Не вдалося завантажити файл')";
}

}  // namespace qv
