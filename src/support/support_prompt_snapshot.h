// The "--support-prompt-snapshot DIR" mode: draws the support prompt off
// screen in the light and dark appearances and writes
// "support-prompt-light.png" and "support-prompt-dark.png" into DIR. The
// window is never shown. Main thread only.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace tavrin {

class SupportPromptSnapshot {
 public:
  SupportPromptSnapshot() = delete;

  // 0 after writing both images, 2 with the usage line when DIR is missing,
  // 1 when a file cannot be written (the reason goes to `err`).
  static int run(const std::optional<std::string>& folder, std::ostream& out, std::ostream& err);
};

}  // namespace tavrin
