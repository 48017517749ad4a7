// CheckTextWindow: a small text window the synthetic check opens for itself
// when no other text window is in front. It stands for the application the
// check types into (this process, under the window's name) and tells what
// arrived in its text field. It closes when destroyed. Main thread only.
#pragma once

#include <string>

#include "platform/desktop/running_application.h"

namespace tavrin {

class CheckTextWindow {
 public:
  virtual ~CheckTextWindow() = default;
  // The application the paste is aimed at: this process, named by the window.
  virtual platform::RunningApplication application() const = 0;
  // The text field's content now.
  virtual std::string text() const = 0;
};

}  // namespace tavrin
