// SettingsSelfTestOwner: a second preview controller for the settings
// self-test, built through the composition root like the run's own, with a
// fresh preferences domain in the run's private folder (so it starts empty
// and never touches the user's preferences). Its settings window is not
// built unless a group asks; `aiOwner` builds it. Lives as long as the group
// that made it; the assembly goes before the controller. A fixture folder
// or file that cannot be made ends the run. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace tavrin {

class AppAssembly;
class DiagnosticsLog;
class Dictation;
class SettingsSelfTestContext;
class SettingsWindow;

class SettingsSelfTestOwner {
 public:
  enum class Edition { lite, pro };
  enum class AddOn { configured, absent };
  enum class Model { present, absent };

  // `engineConfig`: the engine document the controller reads (none: the process's).
  explicit SettingsSelfTestOwner(SettingsSelfTestContext& context,
                                 std::optional<std::filesystem::path> engineConfig = std::nullopt);
  // An owner whose engine document (in an "ai-selftest-" folder removed when
  // the run ends) names the edition and configures the AI add-on (at a
  // loopback port where nothing listens) or not; with the model present its
  // AI status says so. Its settings are built, never shown.
  static std::unique_ptr<SettingsSelfTestOwner> aiOwner(SettingsSelfTestContext& context, Edition edition,
                                                        AddOn addOn, Model model);
  ~SettingsSelfTestOwner();
  SettingsSelfTestOwner(const SettingsSelfTestOwner&) = delete;
  SettingsSelfTestOwner& operator=(const SettingsSelfTestOwner&) = delete;

  Dictation& controller() { return *controller_; }
  AppAssembly& assembly() { return *assembly_; }
  SettingsWindow& settingsWindow();

 private:
  // The owner's own log in the run's folder: its lines never reach the user's log.
  std::unique_ptr<DiagnosticsLog> log_;
  std::unique_ptr<Dictation> controller_;
  std::unique_ptr<AppAssembly> assembly_;
};

}  // namespace tavrin
