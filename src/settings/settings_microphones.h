// SettingsMicrophones: the General page's microphone pop-up and the note
// under "Use this Mac's microphone with Bluetooth headphones". The pop-up is
// refilled from MicrophoneMenu's items when the window shows and when the
// devices change while no take records; the note's container is shown
// exactly while the built-in-over-Bluetooth rule is in effect. Both find
// their views in the registry and do nothing before the window is built.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "capture/microphone_menu.h"
#include "settings/settings_registry.h"

namespace tavrin {

class SettingsMicrophones {
 public:
  SettingsMicrophones(MicrophoneMenu& menu, SettingsRegistry& registry, std::function<void()> syncSettings);

  void refreshMicrophones();
  // Shows or hides the note; whether it is shown (false without a note).
  bool syncMicrophoneRuleNote(const std::optional<std::vector<InputDevice>>& devices = std::nullopt,
                              std::optional<std::uint32_t> defaultID = std::nullopt);

 private:
  MicrophoneMenu& menu_;
  SettingsRegistry& registry_;
  std::function<void()> syncSettings_;
};

}  // namespace tavrin
