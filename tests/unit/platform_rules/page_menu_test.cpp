/*
 * Checks how the menu the engine offers on a page is cut down to the items the program shows. Each
 * test lists the items as offered and expects pairs of a kept item and its index in that list, so
 * a gap in the numbers is an item dropped. The index has to survive the filtering, since it is
 * what leads back to the engine's own entry. The bool passed along says whether the browser takes
 * the link, a question opens_in_browser answers for an address.
 */
#include "platform_rules/page_menu.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

using enum PageMenuItem;

// The menu's items with the engine's places they stand for.
std::vector<PageMenuEntry> entries(std::initializer_list<PageMenuEntry> list) { return list; }

TEST(PageMenu, ALinkOpensInTheBrowserAndCopiesItsAddress) {
  // As the engine offers them on a link: open, open in a new window, download, copy.
  const std::vector<PageMenuItem> offered = {OpenLink, Other, Other, CopyLinkAddress};
  // OpenLink comes out as OpenInBrowser but keeps place 0; the two Other items go, so the address
  // stays at 3.
  EXPECT_EQ(page_menu(offered, true), entries({{OpenInBrowser, 0}, {CopyLinkAddress, 3}}));
  // A link the browser does not take ("javascript:") keeps only its address.
  EXPECT_EQ(page_menu(offered, false), entries({{CopyLinkAddress, 3}}));
}

TEST(PageMenu, AnImageIsCopiedOrSavedAndALinkedOneAlsoOpens) {
  // Open in a new window, save, copy, copy its address.
  const std::vector<PageMenuItem> image = {Other, SaveImage, CopyImage, Other};
  EXPECT_EQ(page_menu(image, false), entries({{SaveImage, 1}, {CopyImage, 2}}));
  const std::vector<PageMenuItem> linked_image = {
      OpenLink, Other, Other, CopyLinkAddress, Separator, Other, SaveImage, CopyImage, Other};
  // The separator at 4 stays although its neighbour at 5 is dropped, because kept items still
  // stand on both sides: the link's address at 3 and SaveImage at 6.
  EXPECT_EQ(page_menu(linked_image, true), entries({{OpenInBrowser, 0},
                                                    {CopyLinkAddress, 3},
                                                    {Separator, 4},
                                                    {SaveImage, 6},
                                                    {CopyImage, 7}}));
}

TEST(PageMenu, ATextFieldKeepsEditingAndSpelling) {
  // As the engine offers them on a misspelt word: guesses, spelling, editing with "Delete", then
  // emoji and the Unicode input menu.
  const std::vector<PageMenuItem> misspelt = {
      SpellingGuess, SpellingGuess, Separator, IgnoreSpelling, LearnSpelling, Separator, Cut,  Copy,
      Paste,         Other,         Separator, SelectAll,      Other,         Separator, Other};
  // Places 9, 12 and 14 are Other and go. The separator at 13 goes with them, since nothing kept
  // follows it.
  EXPECT_EQ(page_menu(misspelt, false), entries({{SpellingGuess, 0},
                                                 {SpellingGuess, 1},
                                                 {Separator, 2},
                                                 {IgnoreSpelling, 3},
                                                 {LearnSpelling, 4},
                                                 {Separator, 5},
                                                 {Cut, 6},
                                                 {Copy, 7},
                                                 {Paste, 8},
                                                 {Separator, 10},
                                                 {SelectAll, 11}}));
  const std::vector<PageMenuItem> no_guesses = {NoGuessesFound, Separator, Cut, Paste,
                                                PasteAsPlainText};
  EXPECT_EQ(
      page_menu(no_guesses, false),
      entries({{NoGuessesFound, 0}, {Separator, 1}, {Cut, 2}, {Paste, 3}, {PasteAsPlainText, 4}}));
}

TEST(PageMenu, SeparatorsStandOnlyBetweenWhatIsLeft) {
  const std::vector<PageMenuItem> offered = {Separator, Other,     Separator, Separator, Back,
                                             Forward,   Separator, Other,     Separator};
  // The separators at 0, 2 and 3 have nothing kept before them, and those at 6 and 8 nothing
  // after, so only the two items remain.
  EXPECT_EQ(page_menu(offered, false), entries({{Back, 4}, {Forward, 5}}));
  // A menu whose items are all dropped must not be left holding a lone separator.
  EXPECT_TRUE(page_menu(std::vector{Other, Separator, Other}, true).empty());
  EXPECT_TRUE(page_menu({}, true).empty());
}

TEST(PageMenu, EveryItemShownHasAUkrainianLabelButGuessesTheirWord) {
  // The list is written out by hand, so an item newly shown in the menu is covered only once it is
  // added here.
  for (PageMenuItem item :
       {OpenInBrowser, CopyLinkAddress, CopyImage, SaveImage, Copy, Cut, Paste, PasteAsPlainText,
        SelectAll, NoGuessesFound, IgnoreSpelling, LearnSpelling, Back, Forward, Stop, Reload})
    EXPECT_FALSE(page_menu_label(item).empty()) << static_cast<int>(item);
  EXPECT_EQ(page_menu_label(OpenInBrowser), "Відкрити в браузері");
  EXPECT_EQ(page_menu_label(CopyLinkAddress), "Копіювати адресу посилання");
  EXPECT_EQ(page_menu_label(CopyImage), "Копіювати зображення");
  // A guess has no fixed label; an empty one marks that its text is the suggested word.
  EXPECT_TRUE(page_menu_label(SpellingGuess).empty());
}

TEST(OpensInBrowser, OnlyWebAddresses) {
  EXPECT_TRUE(opens_in_browser("https://example.org/a?b#c"));
  // The scheme is matched without regard to case.
  EXPECT_TRUE(opens_in_browser("HTTP://example.org/"));
  for (const char* link : {"javascript:void(0)", "mailto:a@example.org", "tel:+380", "file:///etc",
                           "quorvane://open", "data:text/html,x", "", "not a link"})
    EXPECT_FALSE(opens_in_browser(link)) << link;
}

}  // namespace
}  // namespace qv
