// QuickControlsSnapshot: the "--quick-controls-snapshot DIR" mode. Four
// controllers in preview mode, each with a fake engine configuration and a
// fresh preferences domain in one scratch folder (removed at the end, also
// after a failure): "ready" without the on-device language model, and
// "ready-mode", "ready-prompt" (writing mode "prompt") and "recording-mode"
// with it. For the light and the dark appearance each case's quick controls
// are drawn in a settings box on a window and written as
// "<appearance>-<case>.png". Without DIR: the usage line and 2; a folder or
// picture that cannot be written: 1 and no closing line. Main thread only.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace tavrin {

class QuickControlsSnapshot {
 public:
  static int run(const std::optional<std::string>& folder, std::ostream& out, std::ostream& err);
};

}  // namespace tavrin
