// HotKeyGrabber: a desktop's own key grabs behind the keyboard's hot keys.
// With a grabber installed, registering a hot key also asks the desktop for
// the combination, and a combination the desktop refuses (another client
// holds it) is refused like one another application registered. Called on the
// thread that registers hot keys.
#pragma once

#include <cstdint>

namespace tavrin::platform {

class HotKeyGrabber {
 public:
  virtual ~HotKeyGrabber() = default;
  // Takes the combination (a virtual key code and Carbon modifier bits); false when refused.
  virtual bool grab(std::uint32_t keyCode, std::uint32_t modifiers) = 0;
  virtual void ungrab(std::uint32_t keyCode, std::uint32_t modifiers) = 0;
};

}  // namespace tavrin::platform
