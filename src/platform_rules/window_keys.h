// The window's own keyboard shortcuts. They are matched by the key pressed, not by the letter it
// types: with a Ukrainian layout active, Ctrl and the key that types "f" in the user's Latin
// layout still finds, as shortcuts of desktop programs do.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace qv {

// Key symbols numbered as the X keyboard protocol numbers them, which is what the toolkit reports.
namespace keysym {
inline constexpr std::uint32_t plus = 0x2b, minus = 0x2d, equal = 0x3d, digit_0 = 0x30;
inline constexpr std::uint32_t f = 0x66, g = 0x67, p = 0x70, q = 0x71, r = 0x72;
inline constexpr std::uint32_t f3 = 0xffc0, f5 = 0xffc2;
inline constexpr std::uint32_t keypad_add = 0xffab, keypad_subtract = 0xffad, keypad_0 = 0xffb0;
}  // namespace keysym

enum class WindowCommand {
  ZoomIn,
  ZoomOut,
  ZoomReset,
  Find,
  FindNext,
  FindPrevious,
  Print,
  Reload,
  Quit,
};

struct KeyModifiers {
  bool control = false, shift = false, alt = false, super = false;
};

// The symbol a key is looked up by: the typed one when it is a Latin character or no character
// at all (function and keypad keys); otherwise the first Latin character the same key types
// unshifted in the desktop's layouts (`key_in_layouts`, in their order), or the typed one when
// none of them has one.
std::uint32_t shortcut_keysym(std::uint32_t typed, std::span<const std::uint32_t> key_in_layouts);

// The window's command for a key by its shortcut symbol (letters in either case) and the
// modifiers held; nullopt leaves the key to the page.
std::optional<WindowCommand> window_command(std::uint32_t keysym, KeyModifiers modifiers);

}  // namespace qv
