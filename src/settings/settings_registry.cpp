/*
 * Stores controls, menus, labels and refresh steps in maps, where writing to a key that exists
 * replaces its entry. Lookups hand out plain pointers that own nothing and are null for an unknown
 * key. Such a pointer should be fetched again for each use, since replacing the entry may destroy
 * the control behind it.
 */
#include "settings/settings_registry.h"

namespace tavrin {
namespace {

// Works for the maps that hold shared pointers under a text key. Menus are stored by value and
// labels are keyed by an enum, so those two have lookups of their own.
template <class Map>
auto* find(const Map& map, const std::string& id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : it->second.get();
}

}  // namespace

void SettingsRegistry::addPopup(const std::string& id, std::shared_ptr<platform::PopUpButton> popup) {
  popups_[id] = std::move(popup);
}

void SettingsRegistry::addSwitch(const std::string& id, std::shared_ptr<LimeSwitch> control) {
  switches_[id] = std::move(control);
}

void SettingsRegistry::addButton(const std::string& id, std::shared_ptr<VantleButton> button) {
  buttons_[id] = std::move(button);
}

void SettingsRegistry::setMenu(const std::string& id, std::vector<SettingsMenuItem> items) {
  menus_[id] = std::move(items);
}

void SettingsRegistry::setLabel(SettingsLabel which, std::shared_ptr<platform::TextField> label) {
  labels_[which] = std::move(label);
}

void SettingsRegistry::setModeButtons(std::vector<std::shared_ptr<ModeSegmentButton>> buttons) {
  modeButtons_ = std::move(buttons);
}

void SettingsRegistry::setFormatsHost(std::shared_ptr<platform::StackView> host) { formatsHost_ = std::move(host); }

void SettingsRegistry::setView(const std::string& name, std::shared_ptr<platform::View> view) {
  views_[name] = std::move(view);
}

platform::View* SettingsRegistry::view(const std::string& name) const { return find(views_, name); }

// The name is unique only within its step: the same name under two steps makes two entries, so
// registering it under another step leaves the first in place.
void SettingsRegistry::setSyncStep(SettingsSyncStep step, const std::string& name, std::function<void()> run) {
  syncSteps_[step][name] = std::move(run);
}

platform::PopUpButton* SettingsRegistry::popup(const std::string& id) const { return find(popups_, id); }
LimeSwitch* SettingsRegistry::switchControl(const std::string& id) const { return find(switches_, id); }
VantleButton* SettingsRegistry::button(const std::string& id) const { return find(buttons_, id); }

const std::vector<SettingsMenuItem>* SettingsRegistry::menu(const std::string& id) const {
  auto it = menus_.find(id);
  return it == menus_.end() ? nullptr : &it->second;
}

platform::TextField* SettingsRegistry::label(SettingsLabel which) const {
  auto it = labels_.find(which);
  return it == labels_.end() ? nullptr : it->second.get();
}

// Runs the functions in alphabetical order of their names, not in order of registration, and
// passes over empty ones. A function must not replace its own entry while it runs, as that would
// destroy it in mid-call.
void SettingsRegistry::runSyncSteps(SettingsSyncStep step) const {
  auto it = syncSteps_.find(step);
  if (it == syncSteps_.end()) return;
  for (const auto& [name, run] : it->second) {
    if (run) run();
  }
}

}  // namespace tavrin
