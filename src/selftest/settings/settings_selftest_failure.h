// SettingsSelfTestFailure: thrown by the settings self-test's `check` at the
// first false verdict. The run catches it, so everything the run made (the
// controller, its windows, temporary folders) is torn down on the way out
// and the process ends non-zero with no summary line. Check groups never
// catch it (no `catch (...)` around checks).
#pragma once

#include <stdexcept>
#include <string>

namespace tavrin {

class SettingsSelfTestFailure : public std::runtime_error {
 public:
  explicit SettingsSelfTestFailure(const std::string& label) : std::runtime_error(label) {}
  const char* label() const noexcept { return what(); }
};

}  // namespace tavrin
