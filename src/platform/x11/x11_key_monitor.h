// X11KeyMonitor: the keyboard's events and hot keys on an X11 desktop. Raw key
// events from XInput2 (global, no grab) are turned into the platform's key
// events by a virtual keyboard that keeps the modifier state, and posted into
// the keyboard's injection point on the main run loop, where monitors and the
// hot keys meet them as on any desktop. Hot keys are also taken as passive
// key grabs on the root window, with the Caps Lock and Num Lock variants, so
// the combination stops reaching other applications; a combination another
// client holds is refused.
// Main thread only; the connection and keyboard are borrowed and must outlive this.
#pragma once

#include <cstdint>

#include "platform/keyboard/hot_key_grabber.h"
#include "platform/keyboard/keyboard.h"
#include "platform/keyboard/virtual_keyboard.h"
#include "platform/result.h"
#include "platform/x11/x_display.h"

namespace tavrin::platform::x11 {

class X11KeyMonitor final : public HotKeyGrabber {
 public:
  X11KeyMonitor(XDisplay& display, Keyboard& keyboard);

  // Selects raw key events; fails without XInput 2.1 or later.
  Result<void> start();
  // Handles what the connection has queued.
  void pump();

  bool grab(std::uint32_t keyCode, std::uint32_t modifiers) override;
  void ungrab(std::uint32_t keyCode, std::uint32_t modifiers) override;

 private:
  void handle(XEvent& event);
  // The grab's keycode and X modifier mask; false when the key has no keycode here.
  bool resolve(std::uint32_t keyCode, std::uint32_t modifiers, ::KeyCode& code, unsigned& mask) const;

  XDisplay& display_;
  VirtualKeyboard keys_;
  int opcode_ = -1;
};

}  // namespace tavrin::platform::x11
