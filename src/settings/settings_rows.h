// SettingsRows: the four row recipes every settings page uses for its
// controls. A pop-up row sends "settingsChoice", a switch row
// "settingsSwitched", a menu row opens its items with "popSettingsMenu"; each
// registers its control under the row identifier (replacing an earlier
// build's) and adds a card to the group. No row sets its current value: the
// refresh does. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings_page_context.h"
#include "ui_kit/pill_chip.h"

namespace tavrin {

// One pop-up item: the title shown and the value it carries.
struct SettingsChoice {
  std::string title;
  std::string value;
};

class SettingsRows {
 public:
  static constexpr double kPopUpMaxWidth = 260;

  static std::shared_ptr<SettingsPopUp> popUpRow(SettingsPageContext& context, const std::string& id,
                                                 const std::string& title, const std::string& note,
                                                 const std::vector<SettingsChoice>& items,
                                                 platform::StackView& group);
  static std::shared_ptr<LimeSwitch> switchRow(SettingsPageContext& context, const std::string& id,
                                               const std::string& title, const std::string& note,
                                               platform::StackView& group);
  static std::shared_ptr<VantleButton> buttonRow(SettingsPageContext& context, const std::string& id,
                                                 const std::string& buttonTitle, const std::string& action,
                                                 const std::string& cardTitle, const std::string& note,
                                                 platform::StackView& group);
  static std::shared_ptr<VantleButton> menuRow(SettingsPageContext& context, const std::string& id,
                                               std::vector<SettingsMenuItem> items, const std::string& cardTitle,
                                               const std::string& note, platform::StackView& group);
};

}  // namespace tavrin
