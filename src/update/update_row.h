// UpdateRow: what the About page's update line and "update" button show for a
// state (line, button title, enabled, accessibility label), and the version
// line above them. The Settings window owns the controls; it receives these
// values through `UpdateChecks::attachRow` and copies them in.
#pragma once

#include <string>

#include "platform/json.h"
#include "update/update_state.h"

namespace tavrin {

struct UpdateRowContent {
  std::string line;
  std::string buttonTitle;
  bool buttonEnabled = true;
  std::string accessibilityLabel;
  friend bool operator==(const UpdateRowContent&, const UpdateRowContent&) = default;
};

struct UpdateRow {
  static UpdateRowContent content(const UpdateState& state);
  // "VemoVantleVersion", else "CFBundleShortVersionString", with " (<CFBundleVersion>)"
  // when that is a text too; "dev" when neither version key is a text.
  static std::string shortVersionLine(const platform::Json& bundleInfo);
};

}  // namespace tavrin
