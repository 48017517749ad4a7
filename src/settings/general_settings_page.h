// GeneralSettingsPage: the first settings page: language, the language
// Prompt mode writes in (only with the on-device language model), script,
// microphone, recording limit and test, media pausing (only when media
// control is part of the build), appearance, the recording indicator,
// start-up, permissions (with the desktop's consent to typing, where it
// asks) and setup. It only builds and registers controls;
// the refresh gives them their values. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "settings/settings_page_context.h"
#include "settings/settings_rows.h"

namespace tavrin {

class GeneralSettingsPage {
 public:
  static constexpr const char* title = "General";
  static constexpr const char* bluetoothTooltip =
      "Applies when the microphone is System default. A Bluetooth microphone you choose in the list above is always "
      "used.";
  static constexpr const char* pauseTooltip =
      "Pauses supported playing media and resumes only unchanged playback Tavrin paused. System volume and mute never "
      "change.";

  static void build(SettingsPageContext& context);
  static const std::vector<SettingsChoice>& writeInChoices();
  static std::vector<SettingsChoice> recordingLimitChoices();
};

}  // namespace tavrin
