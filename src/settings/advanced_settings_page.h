// AdvancedSettingsPage: diagnostics export, the saved failed recordings,
// keeping the model loaded, the speech model profile, loading and unloading
// the model, the calibration tools, the local files and two note lines (the
// model and the status) that the refresh keeps current. Main thread only.
#pragma once

#include "settings/settings_page_context.h"

namespace tavrin {

class AdvancedSettingsPage {
 public:
  static constexpr const char* title = "Advanced";
  static void build(SettingsPageContext& context);
};

}  // namespace tavrin
