// SettingsDispatcher: the three common actions of the settings controls and
// their handler tables. Every pop-up sends `settingsChoice`, every switch
// `settingsSwitched` and every menu button `popSettingsMenu`; each picks its
// handler by the sender's identifier from a table of (identifier, callable).
// After every choice and switch the whole window is refreshed, so a refused
// change snaps back to the stored value. Plain Boolean switches are flips of
// one preference key, read with its default; gated ones change nothing while
// the change gate is closed. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/diagnostic_value.h"
#include "platform/preferences.h"
#include "platform/ui/menu.h"
#include "platform/ui/popup_button.h"
#include "settings/settings_hooks.h"
#include "settings/settings_registry.h"

namespace tavrin {

class DiagnosticsLog;

enum class SwitchDefault { on, off };
enum class SwitchGate { gated, ungated };

class SettingsDispatcher {
 public:
  static constexpr const char* microphoneRuleNote =
      "Using this Mac's microphone while Bluetooth headphones are connected.";

  // One plain Boolean switch: its identifier, key, default and gate.
  struct FlipRow {
    const char* id;
    const char* key;
    SwitchDefault absent;
  };
  static const std::vector<FlipRow>& flipRows();
  // The pop-up identifiers of the table, in table order.
  static const std::vector<std::string>& popupIds();

  struct Context {
    SettingsRegistry* registry = nullptr;
    SettingsControllerHooks controller;
    SettingsReads reads;
    SettingsActions actions;
    platform::Preferences preferences;
    DiagnosticsLog* log = nullptr;
    bool previewOnly = false;
    bool mediaControlCompiled = false;
    std::function<void()> sync;  // the whole window's refresh
  };

  explicit SettingsDispatcher(Context context);

  // The value a pop-up item carries (its represented object as text).
  static std::optional<std::string> itemValue(const platform::MenuItem& item);
  static void setItemValue(platform::MenuItem& item, const std::string& value);

  bool canChangeSettings() const;
  void logSetting(const std::string& key, const DiagnosticValue& value) const;
  // Reads a Boolean key by its default rule.
  bool readFlag(const std::string& key, SwitchDefault absent) const;

  void settingsChoice(platform::PopUpButton& sender);
  void settingsSwitched(platform::Button& sender);
  // Builds the sender's menu, items enabled by `settingsActionEnabled`; the
  // menu stays open until the next one (see `lastMenu`).
  void popSettingsMenu(platform::Button& sender, platform::ActionTarget* target);
  bool settingsActionEnabled(const std::string& action) const;
  const std::shared_ptr<platform::Menu>& lastMenu() const { return lastMenu_; }

  // Handlers owned by the window.
  void setRecordingLimit(const std::string& value);
  void chooseMicrophone(const std::string& uid, const std::string& title);
  void chooseBackupShortcut(const std::string& value);
  void flip(const std::string& key, SwitchDefault absent);
  void togglePauseMedia();
  void toggleBuiltInOverBluetooth();
  void setKeepLoaded(bool on);

  const Context& context() const { return context_; }

 private:
  using Choice = std::function<void(const std::string& value, platform::PopUpButton& sender)>;
  using Flip = std::function<void(platform::Button& sender)>;
  void buildTables();
  void sync() const;
  void call(const std::function<void(const std::string&)>& hook, const std::string& value) const;
  void call(const std::function<void()>& hook) const;

  Context context_;
  std::map<std::string, Choice> choices_;
  std::map<std::string, Flip> switches_;
  std::map<std::string, std::function<bool()>> actionRules_;
  std::shared_ptr<platform::Menu> lastMenu_;
};

}  // namespace tavrin
