// The page's context menu: of what the engine offers for the spot clicked, what works in this
// window, in Ukrainian, and the hand-over of a link to the system browser. The window takes no
// second window and has no inspector, so their items go.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace qv {

enum class PageMenuItem {
  Separator,
  OpenLink,       // the engine's: follows the link in the window
  OpenInBrowser,  // hands the link to the system browser instead
  CopyLinkAddress,
  CopyImage,
  SaveImage,  // into the Downloads folder, as every download of the window
  Copy,
  Cut,
  Paste,
  PasteAsPlainText,
  SelectAll,
  SpellingGuess,  // a word proposed for a misspelt one
  NoGuessesFound,
  IgnoreSpelling,
  LearnSpelling,
  Back,
  Forward,
  Stop,
  Reload,
  Other,  // anything else the engine offers
};

struct PageMenuEntry {
  PageMenuItem item;
  std::size_t offered_at;  // the place of the engine's item it stands for
  bool operator==(const PageMenuEntry&) const = default;
};

// The menu in order, from the engine's items as offered: each kept, replaced or left out, with
// separators only between what is left. `link_opens_in_browser`: the spot is a link the system
// browser can open.
std::vector<PageMenuEntry> page_menu(std::span<const PageMenuItem> offered,
                                     bool link_opens_in_browser);

// An item's label; empty for a spelling guess, whose label is the word proposed.
std::string_view page_menu_label(PageMenuItem item);

// Whether the system browser is the handler for a link: web addresses only.
bool opens_in_browser(std::string_view link);

}  // namespace qv
