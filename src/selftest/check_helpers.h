// Small predicates the self-test checks share: text searches, "did this call
// throw", and what a setup window view shows. Pure; any thread the checks run on.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/view.h"
#include "setup_window/setup_window_views.h"

namespace tavrin {

inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
inline bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
inline std::string text(const TextFieldPtr& field) { return field->stringValue(); }
inline bool visible(const platform::View& view) { return !view.isHidden(); }

inline bool throws(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception&) {
    return true;
  }
  return false;
}

}  // namespace tavrin
