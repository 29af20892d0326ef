#include "platform/gtk/updates/install_texts.h"

namespace qv::platform::updates::internal {

std::string seconds_text(long seconds) { return std::to_string(seconds) + " с"; }

std::string redirected_elsewhere_text(const std::string& origin) {
  return "сервер оновлень перенаправив запит на інше джерело (" + origin +
         "), тому його не виконано";
}

std::string no_connection_text(const std::string& error) {
  return "немає з'єднання із сервером оновлень: " + error;
}

std::string server_status_text(unsigned status) {
  return "сервер оновлень відповів статусом " + std::to_string(status);
}

std::string wrong_update_address_text(const std::string& url) {
  return "неправильна адреса оновлення: " + url;
}

std::string unreadable_answer_text(const std::string& error) {
  return "не вдалося прочитати відповідь сервера оновлень: " + error;
}

std::string answer_too_large_text(std::size_t limit_kib) {
  return "відповідь сервера оновлень завелика (понад " + std::to_string(limit_kib) + " КіБ)";
}

std::string download_failed_text(const std::string& error) {
  return "не вдалося завантажити оновлення: " + error;
}

std::string no_answer_within_text(long seconds) {
  return "не відповіла за " + seconds_text(seconds);
}

std::string ended_by_signal_text(int signal) {
  return "завершилася сигналом " + std::to_string(signal);
}

std::string folder_not_writable_text(const std::filesystem::path& folder) {
  return "Тека програми «" + folder.string() +
         "» недоступна для запису, тож оновити програму звідси не можна. Програму, "
         "встановлену для всієї системи, оновлює її менеджер пакунків.";
}

std::string folder_write_failed_text(const std::filesystem::path& folder,
                                     const std::string& error) {
  return "не вдалося записати оновлення в теку «" + folder.string() + "»: " + error;
}

std::string previous_not_kept_text(const std::string& error) {
  return "не вдалося зберегти попередню версію програми поруч із новою: " + error;
}

std::string handover_failure_text(HandoverFailure failure, const std::string& detail,
                                  const std::filesystem::path& program,
                                  const std::optional<std::string>& restore_problem) {
  std::string what;
  switch (failure) {
    case HandoverFailure::NotStarted:
      what = "оновлену програму не вдалося запустити: " + detail;
      break;
    case HandoverFailure::Ended:
      what = "оновлена програма завершилася, не встигнувши запрацювати";
      break;
    case HandoverFailure::NoReport:
      what = "оновлена програма не запрацювала за " + detail + ", тож її зупинено";
      break;
    case HandoverFailure::NameNotReleased:
      what = "не вдалося передати роботу оновленій програмі: " + detail;
      break;
  }
  if (!restore_problem) return what + "; попередню версію повернуто на місце, і вона працює далі";
  return what + "; повернути попередню версію на місце не вдалося (" + *restore_problem +
         "), тож у «" + program.string() +
         "» лишилася оновлена програма, а попередня версія працює лише до виходу з неї";
}

}  // namespace qv::platform::updates::internal
