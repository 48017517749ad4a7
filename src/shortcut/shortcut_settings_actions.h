// ShortcutSettingsActions: the settings window's shortcut actions that change
// the stored shortcuts: picking a preset from "Common choices" and switching
// the backup hot key. Both refuse silently while settings may not change;
// the preset pick also while the recorder is busy, the switch in preview-only
// runs. Main thread only; it uses the shortcut machinery it is given and
// owns nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/preferences.h"
#include "shortcut/dictation_shortcuts.h"

namespace tavrin {

class ShortcutSettingsActions {
 public:
  struct Hooks {
    std::function<bool()> canChangeSettings;  // none: true
    ShortcutLogSink log;
    bool previewOnly = false;
  };

  ShortcutSettingsActions(DictationShortcuts& shortcuts, platform::Preferences preferences, Hooks hooks);

  // `raw` is the chosen item's value; anything but a preset's raw value does nothing.
  void chooseCommonShortcut(const std::optional<std::string>& raw);
  void switchShortcut();

 private:
  bool mayChange() const { return !hooks_.canChangeSettings || hooks_.canChangeSettings(); }

  DictationShortcuts& shortcuts_;
  platform::Preferences preferences_;
  Hooks hooks_;
};

}  // namespace tavrin
