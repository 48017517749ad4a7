// X11PasteKeystroke: the paste keystroke posted with XTest to the window that
// has the focus. The platform's Command-V becomes Control+V, or the paste
// chord of a terminal emulator (known by its WM_CLASS or its Wayland app id, one table): most take
// Control+Shift+V; xterm and the rxvt family bind no clipboard key and take Shift+Insert,
// which pastes PRIMARY, so PRIMARY is lent the text first (`lendPrimary`).
// Modifier keys the user is holding are released for the keystroke and
// pressed again after it, so the application sees exactly the chord.
// Main thread only; the connection is borrowed and must outlive this.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/keyboard/key_event.h"
#include "platform/x11/x_display.h"

namespace tavrin::platform::x11 {

class X11PasteKeystroke {
 public:
  // `frontClass` answers the WM_CLASS of the application in front.
  // `lendPrimary` puts the text on PRIMARY for a chord that pastes PRIMARY.
  X11PasteKeystroke(XDisplay& display, std::function<std::string()> frontClass,
                    std::function<bool()> lendPrimary = nullptr);

  enum class Chord { controlV, controlShiftV, shiftInsert };

  // False without the XTest extension.
  bool start();
  // Told each faked key event (keycode, down) just before it is faked.
  void setOwnKeysSink(std::function<void(const std::vector<std::pair<unsigned, bool>>&)> sink) {
    ownKeys_ = std::move(sink);
  }
  // Takes an event meant for the front application; a Command-V key-down is
  // typed as the paste chord, anything else is left alone. True when typed.
  bool deliver(const KeyEvent& event);

  static bool isTerminal(const std::string& windowClass);
  static Chord chordOf(const std::string& windowClass);
  // The key symbols of the chord for an application class, in press order.
  static std::vector<unsigned long> chordFor(const std::string& windowClass);
  // The chord for an application class as a person presses it: "Ctrl+Shift+V".
  static std::string chordWords(const std::string& windowClass);

 private:
  void fake(unsigned keycode, bool down);

  XDisplay& display_;
  std::function<std::string()> frontClass_;
  std::function<bool()> lendPrimary_;
  std::function<void(const std::vector<std::pair<unsigned, bool>>&)> ownKeys_;
};

}  // namespace tavrin::platform::x11
