/*
 * Checks the window's keyboard shortcuts in two separate tables. One maps a keysym with its
 * modifiers to a command, where nullopt leaves the key to the page. The other picks the keysym a
 * key should be known by, so that a shortcut works while a layout without Latin letters is active.
 */
#include "platform_rules/window_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

constexpr KeyModifiers none{};
constexpr KeyModifiers ctrl{.control = true};
constexpr KeyModifiers ctrl_shift{.control = true, .shift = true};
constexpr KeyModifiers shift{.shift = true};
constexpr KeyModifiers ctrl_alt{.control = true, .alt = true};
constexpr KeyModifiers ctrl_super{.control = true, .super = true};

TEST(WindowCommand, KeyTable) {
  using enum WindowCommand;
  struct Case {
    const char* what;
    std::uint32_t keysym;
    KeyModifiers modifiers;
    std::optional<WindowCommand> command;
  };
  // Modifiers have to match exactly, so an extra Shift, Alt or Super leaves the key to the page.
  // Plus is the exception and works with and without Shift, since layouts differ in where they put
  // it. The case of a letter does not stand for Shift: 'F' with Ctrl alone comes from Caps Lock
  // and still finds, while FindPrevious needs the Shift modifier itself. Character literals serve
  // as keysyms because the two have the same values for ASCII.
  const Case cases[] = {
      {"Ctrl+plus, typed with Shift", keysym::plus, ctrl_shift, ZoomIn},
      {"Ctrl+plus where it needs no Shift", keysym::plus, ctrl, ZoomIn},
      {"Ctrl+=", keysym::equal, ctrl, ZoomIn},
      {"Ctrl and the keypad's plus", keysym::keypad_add, ctrl, ZoomIn},
      {"Ctrl+minus", keysym::minus, ctrl, ZoomOut},
      {"Ctrl and the keypad's minus", keysym::keypad_subtract, ctrl, ZoomOut},
      {"Ctrl+0", keysym::digit_0, ctrl, ZoomReset},
      {"Ctrl and the keypad's 0", keysym::keypad_0, ctrl, ZoomReset},
      {"Ctrl+F", keysym::f, ctrl, Find},
      {"Ctrl+F with Caps Lock", 'F', ctrl, Find},
      {"Ctrl+G", keysym::g, ctrl, FindNext},
      {"Ctrl+Shift+G", 'G', ctrl_shift, FindPrevious},
      {"F3", keysym::f3, none, FindNext},
      {"Shift+F3", keysym::f3, shift, FindPrevious},
      {"Ctrl+P", keysym::p, ctrl, Print},
      {"Ctrl+R", keysym::r, ctrl, Reload},
      {"F5", keysym::f5, none, Reload},
      {"Ctrl+Q", keysym::q, ctrl, Quit},
      // What stays with the page.
      {"F alone is typing", keysym::f, none, std::nullopt},
      {"Shift+F is typing", 'F', shift, std::nullopt},
      {"Ctrl+Shift+F", 'F', ctrl_shift, std::nullopt},
      {"Ctrl+Alt+F", keysym::f, ctrl_alt, std::nullopt},
      {"Ctrl+Super+R", keysym::r, ctrl_super, std::nullopt},
      {"Ctrl+Shift+minus", keysym::minus, ctrl_shift, std::nullopt},
      {"Ctrl+F5", keysym::f5, ctrl, std::nullopt},
      {"Ctrl+C", 'c', ctrl, std::nullopt},
      {"Ctrl+Shift+Q", 'Q', ctrl_shift, std::nullopt},
      {"Ctrl+1", '1', ctrl, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(window_command(c.keysym, c.modifiers), c.command) << c.what;
}

// Keysyms of the Ukrainian layout on the keys that type q, f, g in the US one.
constexpr std::uint32_t cyrillic_shorti = 0x6ca, cyrillic_a = 0x6c1, cyrillic_ghe = 0x6c7;
// Typed with Shift, so it differs from the 0x6c7 that the key's list holds.
constexpr std::uint32_t cyrillic_ghe_capital = 0x6e7;

TEST(ShortcutKeysym, AKeyIsKnownByItsLatinLetterInAnotherLayout) {
  struct Case {
    const char* what;
    std::uint32_t typed;
    // What the key gives without Shift in each layout of the keymap, in their order; empty for a
    // key the keymap does not know.
    std::vector<std::uint32_t> key_in_layouts;
    std::uint32_t expected;
  };
  // A typed Latin letter stays, so AZERTY's 'a' does not turn into the 'q' of the second layout.
  // Otherwise the first Latin keysym in the list is taken, wherever it stands. With none there, or
  // with an empty list, the typed keysym comes back unchanged. The result for a shifted Cyrillic
  // letter is the lower-case g from the list.
  const Case cases[] = {
      {"Latin typed", keysym::q, {keysym::q, cyrillic_shorti}, keysym::q},
      {"Ukrainian active, US first", cyrillic_shorti, {keysym::q, cyrillic_shorti}, keysym::q},
      {"Ukrainian active, US second", cyrillic_a, {cyrillic_a, keysym::f}, keysym::f},
      {"Shift with Ukrainian active", cyrillic_ghe_capital, {keysym::g, cyrillic_ghe}, keysym::g},
      {"function key", keysym::f5, {keysym::f5}, keysym::f5},
      {"digits are the same", keysym::digit_0, {keysym::digit_0, keysym::digit_0}, keysym::digit_0},
      {"a Latin layout keeps its letters (AZERTY's a)", 'a', {'a', 'q'}, 'a'},
      {"only a Ukrainian layout", cyrillic_shorti, {cyrillic_shorti}, cyrillic_shorti},
      {"key unknown to the keymap", cyrillic_shorti, {}, cyrillic_shorti},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shortcut_keysym(c.typed, c.key_in_layouts), c.expected) << c.what;
}

}  // namespace
}  // namespace qv
