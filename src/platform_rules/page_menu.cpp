/*
 * Turns the items the engine offers into the menu shown, labels them and decides which links go to
 * the system browser. page_menu walks the offer once, in order, and gives each entry the index of
 * the offered item it came from, so an entry still leads back to the engine's item after others
 * have dropped out. Separators are judged by what has been kept so far, not by what was offered.
 */
#include "platform_rules/page_menu.h"

#include "url/url.h"

namespace qv {
namespace {

bool is_kept(PageMenuItem item) {
  // page_menu itself puts OpenInBrowser in place of OpenLink, so an offered one is dropped. An
  // item added to the enum is kept unless it is listed here.
  switch (item) {
    case PageMenuItem::Other:
    case PageMenuItem::OpenLink:
    case PageMenuItem::OpenInBrowser:
      return false;
    default:
      return true;
  }
}

void add_separator(std::vector<PageMenuEntry>& menu, std::size_t offered_at) {
  // Two separators with only dropped items between them become one, and a leading one is not
  // added.
  if (!menu.empty() && menu.back().item != PageMenuItem::Separator)
    menu.push_back({PageMenuItem::Separator, offered_at});
}

}  // namespace

std::vector<PageMenuEntry> page_menu(std::span<const PageMenuItem> offered,
                                     bool link_opens_in_browser) {
  std::vector<PageMenuEntry> menu;
  for (std::size_t i = 0; i < offered.size(); ++i) {
    const PageMenuItem item = offered[i];
    if (item == PageMenuItem::Separator)
      add_separator(menu, i);
    else if (item == PageMenuItem::OpenLink && link_opens_in_browser)
      menu.push_back({PageMenuItem::OpenInBrowser, i});
    else if (is_kept(item))
      menu.push_back({item, i});
  }
  // A separator goes in before it is known whether a kept item follows, so one left at the end is
  // removed here.
  if (!menu.empty() && menu.back().item == PageMenuItem::Separator) menu.pop_back();
  return menu;
}

std::string_view page_menu_label(PageMenuItem item) {
  switch (item) {
    case PageMenuItem::OpenInBrowser:
      return "Відкрити в браузері";
    case PageMenuItem::CopyLinkAddress:
      return "Копіювати адресу посилання";
    case PageMenuItem::CopyImage:
      return "Копіювати зображення";
    case PageMenuItem::SaveImage:
      return "Зберегти зображення в «Завантаження»";
    case PageMenuItem::Copy:
      return "Копіювати";
    case PageMenuItem::Cut:
      return "Вирізати";
    case PageMenuItem::Paste:
      return "Вставити";
    case PageMenuItem::PasteAsPlainText:
      return "Вставити як простий текст";
    case PageMenuItem::SelectAll:
      return "Виділити все";
    case PageMenuItem::NoGuessesFound:
      return "Немає варіантів";
    case PageMenuItem::IgnoreSpelling:
      return "Пропустити слово";
    case PageMenuItem::LearnSpelling:
      return "Додати до словника";
    case PageMenuItem::Back:
      return "Назад";
    case PageMenuItem::Forward:
      return "Вперед";
    case PageMenuItem::Stop:
      return "Зупинити";
    case PageMenuItem::Reload:
      return "Оновити";
    case PageMenuItem::Separator:
    case PageMenuItem::OpenLink:
    case PageMenuItem::SpellingGuess:
    case PageMenuItem::Other:
      break;
  }
  return {};
}

bool opens_in_browser(std::string_view link) {
  // A link that does not parse counts as not for the browser.
  const auto parsed = url::parse(link);
  return parsed && (parsed->scheme == "http" || parsed->scheme == "https");
}

}  // namespace qv
