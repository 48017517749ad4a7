// MicrophoneTestAction: the settings window's microphone-test button and its
// window's lifetime. A press stops a running test; otherwise a test starts
// only while settings may change, outside preview runs, while the Mac is not
// going to sleep and while memory pressure is not active (opening an input
// under pressure is what the pressure rule forbids). Closing the settings
// window stops a running test. Main thread only.
#pragma once

#include <functional>

#include "capture/microphone_test.h"

namespace tavrin {

class MicrophoneTestAction {
 public:
  enum class Refusal { none, settingsLocked, preview, suspended, memoryPressure };

  struct Hooks {
    std::function<bool()> canChangeSettings;     // none: true
    std::function<bool()> previewOnly;           // none: false
    std::function<bool()> systemSuspended;       // none: false
    std::function<bool()> memoryPressureActive;  // none: false
  };

  MicrophoneTestAction(MicrophoneTest& test, Hooks hooks);

  // Why a test may not start now (none: it may).
  Refusal refusal() const;
  // The button: stops a running test, else starts one unless refused.
  // Returns the refusal of a start that did not happen (none otherwise).
  Refusal testMicrophone();
  // The settings window closed: the test ends with it.
  void settingsWindowClosed();

 private:
  MicrophoneTest& test_;
  Hooks hooks_;
};

}  // namespace tavrin
