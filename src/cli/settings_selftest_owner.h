// SettingsSelfTestOwner: a second preview controller for the settings
// self-test, built through the composition root like the run's own, with a
// fresh preferences domain in the run's private folder (so it starts empty
// and never touches the user's preferences). Its settings window is not
// built unless a group asks. Lives as long as the group that made it; the
// assembly goes before the controller. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace tavrin {

class AppAssembly;
class Dictation;
class SettingsSelfTestContext;

class SettingsSelfTestOwner {
 public:
  // `engineConfig`: the engine document the controller reads (none: the process's).
  explicit SettingsSelfTestOwner(SettingsSelfTestContext& context,
                                 std::optional<std::filesystem::path> engineConfig = std::nullopt);
  // An owner whose engine document (in an "ai-selftest-" folder removed at
  // the end) configures the on-device language model; its settings are built.
  static std::unique_ptr<SettingsSelfTestOwner> withAI(SettingsSelfTestContext& context);
  ~SettingsSelfTestOwner();
  SettingsSelfTestOwner(const SettingsSelfTestOwner&) = delete;
  SettingsSelfTestOwner& operator=(const SettingsSelfTestOwner&) = delete;

  Dictation& controller() { return *controller_; }
  AppAssembly& assembly() { return *assembly_; }

 private:
  std::unique_ptr<Dictation> controller_;
  std::unique_ptr<AppAssembly> assembly_;
};

}  // namespace tavrin
