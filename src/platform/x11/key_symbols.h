// KeySymbols: the platform's virtual key codes on an X11 keyboard. Codes map
// to key symbols by a fixed table; symbols map to the server's keycodes
// through its XKB keymap, never by number, so any layout and server works.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

namespace tavrin::platform::x11 {

class KeySymbols {
 public:
  static std::optional<std::uint16_t> virtualKeyFor(KeySym symbol);
  static std::optional<KeySym> symbolFor(std::uint16_t virtualKey);
  // The symbol of a keycode on the first group and level.
  static KeySym symbolOf(Display* display, ::KeyCode keycode);
  // The keycode that makes a symbol on the first group and level; nothing when none does.
  static std::optional<::KeyCode> keycodeOf(Display* display, KeySym symbol);
};

}  // namespace tavrin::platform::x11
