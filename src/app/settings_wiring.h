// SettingsWiring: the settings window as the composition root builds it. It
// makes the window's hooks from the controller and the assembled neighbours
// (shortcuts, engine, capture, indicator, update check, support), fills the
// controller's window services ("Settings…", the refresh on every status
// change) and registers the window's actions by name. The Modes, Vocabulary
// and Model pages come in through `SettingsPageSlots`. Lives as long as the
// assembly; main thread.
#pragma once

#include <memory>

#include "capture/microphone_menu.h"
#include "capture/microphone_test_action.h"
#include "settings/settings_microphones.h"
#include "settings/settings_window.h"
#include "shortcut/shortcut_settings_actions.h"

namespace tavrin {

class AppAssembly;
class Dictation;

class SettingsWiring {
 public:
  SettingsWiring(Dictation& controller, AppAssembly& assembly, SettingsPageSlots slots = {});
  ~SettingsWiring();
  SettingsWiring(const SettingsWiring&) = delete;
  SettingsWiring& operator=(const SettingsWiring&) = delete;

  // Fills the controller's services and actions with the window's.
  void wire();

  SettingsWindow& window() { return *window_; }
  // The microphone pop-up and the built-in-over-Bluetooth note of the General page.
  SettingsMicrophones& microphones() { return *microphones_; }
  // The "Test" button: refused under memory pressure, stopped when the window closes.
  MicrophoneTestAction& microphoneTest() { return *microphoneTest_; }

 private:
  SettingsWindow::Options options(SettingsPageSlots slots);
  MicrophoneMenu::Hooks microphoneMenuHooks();
  MicrophoneTestAction::Hooks microphoneTestHooks();

  Dictation& controller_;
  AppAssembly& assembly_;
  std::unique_ptr<ShortcutSettingsActions> shortcutActions_;
  std::unique_ptr<MicrophoneMenu> microphoneMenu_;
  std::unique_ptr<MicrophoneTestAction> microphoneTest_;
  std::unique_ptr<SettingsWindow> window_;
  std::unique_ptr<SettingsMicrophones> microphones_;
};

}  // namespace tavrin
