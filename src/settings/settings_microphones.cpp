/*
 * Refills the microphone pop-up and shows or hides the Bluetooth rule note, finding both views
 * through the registry on each call.
 */
#include "settings/settings_microphones.h"

#include "settings/settings_dispatcher.h"

namespace tavrin {

SettingsMicrophones::SettingsMicrophones(MicrophoneMenu& menu, SettingsRegistry& registry,
                                         std::function<void()> syncSettings)
    : menu_(menu), registry_(registry), syncSettings_(std::move(syncSettings)) {}

// Emptying the pop-up also drops its selection, so the settings refresh has to come last, once the
// new items carry their uids.
void SettingsMicrophones::refreshMicrophones() {
  auto* popup = registry_.popup("microphone");
  if (!popup) return;
  popup->removeAllItems();
  for (const auto& item : menu_.items()) {
    popup->addItem(item.title);
    SettingsDispatcher::setItemValue(*popup->lastItem(), item.uid);
  }
  syncMicrophoneRuleNote();
  if (syncSettings_) syncSettings_();
}

bool SettingsMicrophones::syncMicrophoneRuleNote(const std::optional<std::vector<InputDevice>>& devices,
                                                 std::optional<std::uint32_t> defaultID) {
  auto* note = registry_.label(SettingsLabel::microphoneRule);
  if (!note) return false;
  const bool shown = menu_.ruleNoteShown(devices, defaultID);
  // Hides the label's parent where there is one, otherwise the label itself. setHidden runs only
  // on a mismatch: hidden while it should be shown, or the reverse.
  platform::View* container = note->superview() ? note->superview() : note;
  if (container->isHidden() == shown) container->setHidden(!shown);
  return shown;
}

}  // namespace tavrin
