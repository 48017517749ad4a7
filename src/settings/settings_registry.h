// SettingsRegistry: the settings window's controls by identifier, so the
// refresh, the dispatchers and other subsystems find them again. Controls are
// shared views: an entry keeps its control alive, and a window rebuild
// registers the new controls under the same identifiers, replacing the old
// entries. The registry outlives rebuilds; nothing here is removed except by
// replacement. Labels and extra refresh steps work the same way. Main thread
// only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/popup_button.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/text_field.h"
#include "ui_kit/buttons.h"
#include "ui_kit/settings_controls.h"

namespace tavrin {

// One item of a menu button: its title and the named action it runs.
struct SettingsMenuItem {
  std::string title;
  std::string action;
};

// The note lines the refresh and other subsystems write.
enum class SettingsLabel {
  modeHint,
  updateLine,
  status,
  model,
  microphoneRule,
  microphoneLevel,
  punctuationNote,
  permissionsNote,
};

// Where an extra refresh step runs within the refresh.
enum class SettingsSyncStep { modelRows, shortcutRow, updateRow, pageExtras };

class SettingsRegistry {
 public:
  void addPopup(const std::string& id, std::shared_ptr<platform::PopUpButton> popup);
  void addSwitch(const std::string& id, std::shared_ptr<LimeSwitch> control);
  void addButton(const std::string& id, std::shared_ptr<VantleButton> button);
  void setMenu(const std::string& id, std::vector<SettingsMenuItem> items);
  void setLabel(SettingsLabel which, std::shared_ptr<platform::TextField> label);
  void setModeButtons(std::vector<std::shared_ptr<ModeSegmentButton>> buttons);
  void setFormatsHost(std::shared_ptr<platform::StackView> host);
  // Other views a page keeps for its owner ("punctBar", "punctRow", ...).
  void setView(const std::string& name, std::shared_ptr<platform::View> view);
  platform::View* view(const std::string& name) const;
  // A refresh step of a page (the model rows, the shortcut row, ...), kept
  // under a name so a rebuild replaces it.
  void setSyncStep(SettingsSyncStep step, const std::string& name, std::function<void()> run);

  platform::PopUpButton* popup(const std::string& id) const;
  LimeSwitch* switchControl(const std::string& id) const;
  VantleButton* button(const std::string& id) const;
  const std::vector<SettingsMenuItem>* menu(const std::string& id) const;
  platform::TextField* label(SettingsLabel which) const;
  platform::StackView* formatsHost() const { return formatsHost_.get(); }

  const std::map<std::string, std::shared_ptr<platform::PopUpButton>>& popups() const { return popups_; }
  const std::map<std::string, std::shared_ptr<LimeSwitch>>& switches() const { return switches_; }
  const std::map<std::string, std::shared_ptr<VantleButton>>& buttons() const { return buttons_; }
  const std::vector<std::shared_ptr<ModeSegmentButton>>& modeButtons() const { return modeButtons_; }
  void runSyncSteps(SettingsSyncStep step) const;

 private:
  std::map<std::string, std::shared_ptr<platform::PopUpButton>> popups_;
  std::map<std::string, std::shared_ptr<LimeSwitch>> switches_;
  std::map<std::string, std::shared_ptr<VantleButton>> buttons_;
  std::map<std::string, std::vector<SettingsMenuItem>> menus_;
  std::map<SettingsLabel, std::shared_ptr<platform::TextField>> labels_;
  std::vector<std::shared_ptr<ModeSegmentButton>> modeButtons_;
  std::shared_ptr<platform::StackView> formatsHost_;
  std::map<std::string, std::shared_ptr<platform::View>> views_;
  std::map<SettingsSyncStep, std::map<std::string, std::function<void()>>> syncSteps_;
};

}  // namespace tavrin
