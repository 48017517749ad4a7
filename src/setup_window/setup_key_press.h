// SetupKeyPress: the parts of a key event the setup fields' editing shortcuts
// read: down or up, the device-independent modifier flags (AppKit's bit
// values) and the characters ignoring modifiers. A plain value.
#pragma once

#include <string>

#include "platform/ui/control.h"

namespace tavrin {

struct SetupKeyPress {
  enum class Type { keyDown, keyUp };
  // Device-independent flag bits beyond the four modifiers of KeyModifier.
  static constexpr unsigned capsLock = 1u << 16;
  static constexpr unsigned numericPad = 1u << 21;
  static constexpr unsigned help = 1u << 22;
  static constexpr unsigned function = 1u << 23;
  static constexpr unsigned deviceIndependentMask = 0xFFFF0000u;

  Type type = Type::keyDown;
  unsigned modifierFlags = 0;
  std::string charactersIgnoringModifiers;

  static SetupKeyPress down(std::string characters, unsigned flags) {
    return SetupKeyPress{Type::keyDown, flags, std::move(characters)};
  }
};

}  // namespace tavrin
