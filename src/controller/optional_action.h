// The action a status line offers only when a condition holds: the action's
// name, or none. A pure value helper.
#pragma once

#include <optional>
#include <string>

namespace tavrin {

inline std::optional<std::string> actionIf(bool condition, const char* action) {
  return condition ? std::optional<std::string>(action) : std::nullopt;
}

}  // namespace tavrin
