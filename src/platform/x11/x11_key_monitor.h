// X11KeyMonitor: the keyboard's events and hot keys on an X11 desktop. Raw key
// events from XInput2 (global, no grab) are turned into the platform's key
// events by a virtual keyboard that keeps the modifier state, and posted into
// the keyboard's injection point on the main run loop, where monitors and the
// hot keys meet them as on any desktop. Hot keys are also taken as passive
// key grabs on the root window, with the Caps Lock and Num Lock variants, so
// the combination stops reaching other applications; a combination another
// client holds is refused. While a grab is active the server sends its
// key's release only to the grab (no raw release): that release is taken
// from the grab. The key events this process fakes itself (the
// paste chord, and the lifting of modifiers held for it) are announced
// first and skipped when they come back, so the user's own keys (a shortcut
// tap held across the paste) are seen as if the paste never happened.
// Main thread only; the connection and keyboard are borrowed and must outlive this.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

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

  // Key events about to be faked, in order: each is skipped once when it
  // comes back within a short time.
  struct OwnKey {
    unsigned keycode;
    bool down;
  };
  void expectOwn(const std::vector<OwnKey>& keys);
  // Gives up the grab a hot key's press started while its key is still down,
  // so keys faked now reach the focused window instead of this grab. The
  // key's release then comes as a raw event.
  void endActiveGrab();

  bool grab(std::uint32_t keyCode, std::uint32_t modifiers) override;
  void ungrab(std::uint32_t keyCode, std::uint32_t modifiers) override;

 private:
  void handle(XEvent& event);
  bool ownEvent(unsigned keycode, bool down);
  // The grab's keycode and X modifier mask; false when the key has no keycode here.
  bool resolve(std::uint32_t keyCode, std::uint32_t modifiers, ::KeyCode& code, unsigned& mask) const;

  XDisplay& display_;
  VirtualKeyboard keys_;
  // Work queued for later turns of the run loop runs only while this lives.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  int opcode_ = -1;
  struct Expected {
    OwnKey key;
    std::chrono::steady_clock::time_point until;
  };
  std::deque<Expected> own_;
};

}  // namespace tavrin::platform::x11
