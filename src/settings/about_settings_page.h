// AboutSettingsPage: the version and update row (its line and button follow
// the update check through a refresh step), the product's promise, privacy,
// help, sharing and the licences. Main thread only.
#pragma once

#include "settings/settings_hooks.h"
#include "settings/settings_page_context.h"

namespace tavrin {

class AboutSettingsPage {
 public:
  static constexpr const char* title = "About";
  static void build(SettingsPageContext& context);
  // Copies the update check's row into the page's line and button.
  static void applyUpdateRow(const SettingsRegistry& registry, const SettingsUpdateRow& row);
};

}  // namespace tavrin
