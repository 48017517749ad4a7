// PrivacySettingsPage: what stays on the Mac (four fact rows), when Tavrin
// goes online, the daily update check switch and the local files, history
// clearing and privacy note buttons. Main thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "settings/settings_page_context.h"

namespace tavrin {

class PrivacySettingsPage {
 public:
  static constexpr const char* title = "Privacy";
  static const std::vector<std::pair<std::string, std::string>>& facts();
  static std::string updateNote(const std::string& host);
  static void build(SettingsPageContext& context);
};

}  // namespace tavrin
