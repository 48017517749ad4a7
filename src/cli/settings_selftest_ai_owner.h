// SettingsSelfTestAIOwner: a controller of its own for the controller
// self-test, built through the composition root like the run's, with a fake
// engine configuration: the Lite or Pro edition, the AI add-on configured
// (at a loopback port where nothing listens) or not, and the AI model
// present or not. Its settings window is built, never shown. Its preferences
// live in a fresh domain in the run's folder; the configuration's folder
// ("ai-selftest-<UUID>" in the temporary folder) is removed when the run
// ends. A folder or file that cannot be made ends the run. Main thread only.
#pragma once

#include <memory>

namespace tavrin {

class AppAssembly;
class Dictation;
class SettingsSelfTestContext;
class SettingsWindow;

class SettingsSelfTestAIOwner {
 public:
  enum class Edition { lite, pro };
  enum class AddOn { configured, absent };
  enum class Model { present, absent };

  SettingsSelfTestAIOwner(SettingsSelfTestContext& context, Edition edition, AddOn addOn, Model model);
  // The take's subsystems go before the controller.
  ~SettingsSelfTestAIOwner();
  SettingsSelfTestAIOwner(const SettingsSelfTestAIOwner&) = delete;
  SettingsSelfTestAIOwner& operator=(const SettingsSelfTestAIOwner&) = delete;

  Dictation& controller() { return *controller_; }
  AppAssembly& assembly() { return *assembly_; }
  SettingsWindow& settingsWindow();

 private:
  std::unique_ptr<Dictation> controller_;
  std::unique_ptr<AppAssembly> assembly_;
};

}  // namespace tavrin
