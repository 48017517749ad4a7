// DisplaySettings: the accessibility display options the application reads
// (Reduce Motion). Recorded process-wide state: the desktop stand-in or a
// test sets it. Main thread.
#pragma once

namespace tavrin::platform {

class DisplaySettings {
 public:
  // accessibilityDisplayShouldReduceMotion.
  static bool reduceMotion();
  static void setReduceMotion(bool on);
};

}  // namespace tavrin::platform
