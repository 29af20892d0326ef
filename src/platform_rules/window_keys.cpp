/*
 * Finds the window's command for a key press in two steps. shortcut_keysym first brings the typed
 * symbol to one the table can hold, whatever layout is active; window_command then looks that
 * symbol up together with the modifiers. The table is searched from the top and the first match
 * wins.
 */
#include "platform_rules/window_keys.h"

#include <algorithm>

namespace qv {
namespace {

bool is_latin_character(std::uint32_t symbol) { return symbol >= 0x20 && symbol <= 0x7e; }

// Function, cursor, keypad and modifier keys type no character.
bool is_special_key(std::uint32_t symbol) { return symbol >= 0xfe00 && symbol <= 0xffff; }

// The table holds letters in lower case only, while Shift or Caps Lock makes the key report a
// capital.
std::uint32_t to_lower(std::uint32_t symbol) {
  return symbol >= 'A' && symbol <= 'Z' ? symbol - 'A' + 'a' : symbol;
}

// Whether Shift must be up, down, or does not matter: "+" is Shift and "=" on most layouts.
enum class Shift { Up, Down, Either };

struct Binding {
  std::uint32_t keysym;
  bool control;
  Shift shift;
  WindowCommand command;
};

// One key may have several rows as long as their modifiers differ: Ctrl+G finds the next match,
// Ctrl+Shift+G the previous one.
constexpr Binding bindings[] = {
    {keysym::plus, true, Shift::Either, WindowCommand::ZoomIn},
    {keysym::equal, true, Shift::Either, WindowCommand::ZoomIn},
    {keysym::keypad_add, true, Shift::Either, WindowCommand::ZoomIn},
    {keysym::minus, true, Shift::Up, WindowCommand::ZoomOut},
    {keysym::keypad_subtract, true, Shift::Up, WindowCommand::ZoomOut},
    {keysym::digit_0, true, Shift::Up, WindowCommand::ZoomReset},
    {keysym::keypad_0, true, Shift::Up, WindowCommand::ZoomReset},
    {keysym::f, true, Shift::Up, WindowCommand::Find},
    {keysym::g, true, Shift::Up, WindowCommand::FindNext},
    {keysym::g, true, Shift::Down, WindowCommand::FindPrevious},
    {keysym::f3, false, Shift::Up, WindowCommand::FindNext},
    {keysym::f3, false, Shift::Down, WindowCommand::FindPrevious},
    {keysym::p, true, Shift::Up, WindowCommand::Print},
    {keysym::r, true, Shift::Up, WindowCommand::Reload},
    {keysym::f5, false, Shift::Up, WindowCommand::Reload},
    {keysym::q, true, Shift::Up, WindowCommand::Quit},
};

bool shift_matches(Shift wanted, bool held) {
  return wanted == Shift::Either || held == (wanted == Shift::Down);
}

}  // namespace

std::uint32_t shortcut_keysym(std::uint32_t typed, std::span<const std::uint32_t> key_in_layouts) {
  if (is_latin_character(typed) || is_special_key(typed)) return typed;
  // For the Cyrillic "а" (0x6c1), outside both ranges above, a key listed as {0x6c1, 0x66} gives
  // 0x66, the "f" of the Find shortcut.
  const auto latin = std::find_if(key_in_layouts.begin(), key_in_layouts.end(), is_latin_character);
  return latin != key_in_layouts.end() ? *latin : typed;
}

std::optional<WindowCommand> window_command(std::uint32_t keysym, KeyModifiers modifiers) {
  // No binding uses Alt or Super, so holding either leaves the key to the page.
  if (modifiers.alt || modifiers.super) return std::nullopt;
  const std::uint32_t key = to_lower(keysym);
  // Control must match exactly, held or not: a plain "f" stays typing, and Ctrl+F5 does not
  // reload.
  for (const Binding& b : bindings)
    if (b.keysym == key && b.control == modifiers.control &&
        shift_matches(b.shift, modifiers.shift))
      return b.command;
  return std::nullopt;
}

}  // namespace qv
