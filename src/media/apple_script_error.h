// AppleScriptError: the error dictionary a failed script leaves — an optional
// error number and an optional message — with its text form for logs and
// details. A value type.
#pragma once

#include <optional>
#include <string>

namespace tavrin {

struct AppleScriptError {
  std::optional<int> number;
  std::optional<std::string> message;

  // The dictionary's text form, e.g. {NSAppleScriptErrorMessage = "..."; NSAppleScriptErrorNumber = -1712;}
  std::string description() const;
  bool operator==(const AppleScriptError&) const = default;
};

}  // namespace tavrin
