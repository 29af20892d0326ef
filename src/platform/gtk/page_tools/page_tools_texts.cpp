/*
 * Words the two failed-print messages in Ukrainian, with the file's path or printer's name put in
 * quotation marks unchanged.
 */
#include "platform/gtk/page_tools/page_tools_texts.h"

namespace qv::platform::internal {

std::string file_not_printed_text(const std::string& path) {
  return "Файл «" + path + "» не записано.";
}

std::string page_not_printed_text(const std::string& printer) {
  return "Сторінку не надіслано на принтер «" + printer + "».";
}

}  // namespace qv::platform::internal
