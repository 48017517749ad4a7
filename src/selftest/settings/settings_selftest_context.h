// SettingsSelfTestContext: what every check group of "--settings-selftest"
// receives. It holds the pass counter and `check`, the one real controller
// built through the composition root, its settings window, the run's
// environment (read once at start-up) and its private temporary folder.
// A group is a free function `void runXxxChecks(SettingsSelfTestContext&)`.
//
// Rules: main thread only. `check` prints "PASS <label>" for a true verdict;
// a false one flushes standard output, names the label on standard error and
// throws SettingsSelfTestFailure, which ends the run (never catch it).
// Everything under `scratch()` and every path given to `removeAtEnd` is
// removed when the run ends, also after a failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "selftest/settings/settings_selftest_failure.h"

namespace tavrin::platform {
class Preferences;
}  // namespace tavrin::platform

namespace tavrin {

class AppAssembly;
class Dictation;
class DiagnosticsLog;
class SettingsWindow;
class SettingsSelfTestDrivers;

// Start-up inputs of the run, read once by the program entry.
struct SettingsSelfTestEnvironment {
  // "VEMO_LAYOUT_DEBUG" set (any value): geometry lines on standard error.
  bool layoutDebug = false;
  // "VEMO_SETTINGS_RENDER_DIR": where page pictures are written (none: not written).
  std::optional<std::filesystem::path> renderDirectory;
  // "VEMO_RECOVERY_UI_REVIEW" = "1": the recovery alert is run for a person to look at.
  bool recoveryReview = false;
  // For tests only, never set by the program entry: runs once after the first
  // check and before the check groups, on the run's own preferences, so a test
  // can plant what a leftover domain would hold and see the run stop.
  std::function<void(platform::Preferences&)> beforeCheckGroups;

  static SettingsSelfTestEnvironment from(const std::function<std::optional<std::string>(const char*)>& variable);
};

class SettingsSelfTestContext {
 public:
  SettingsSelfTestContext(Dictation& controller, AppAssembly& assembly, DiagnosticsLog& log,
                          std::filesystem::path scratch, SettingsSelfTestEnvironment environment, std::ostream& out,
                          std::ostream& err);
  ~SettingsSelfTestContext();
  SettingsSelfTestContext(const SettingsSelfTestContext&) = delete;
  SettingsSelfTestContext& operator=(const SettingsSelfTestContext&) = delete;

  // One assertion: "PASS <label>" and one more pass, or the end of the run.
  void check(const std::string& label, bool verdict);
  // Ends the run as a failed check does, for a fixture that could not be made.
  [[noreturn]] void fail(const std::string& label);
  std::int64_t passes() const { return passes_; }

  Dictation& controller() { return controller_; }
  AppAssembly& assembly() { return assembly_; }
  SettingsWindow& settingsWindow();
  const SettingsSelfTestEnvironment& environment() const { return environment_; }
  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }

  // The run's private folder under the system's temporary folder (mode 0700).
  const std::filesystem::path& scratch() const { return scratch_; }
  // A new folder "<prefix><uuid>" in the system's temporary folder, removed at the end.
  std::filesystem::path makeTemporaryFolder(const std::string& prefix);
  // Removes `path` (file or folder) when the run ends; errors are ignored.
  void removeAtEnd(std::filesystem::path path);

  // The controller's diagnostics log (the run's own, in `scratch()`): a mark
  // now, and the text written since a mark, every run of spaces made one.
  std::uintmax_t markLog();
  std::string logSince(std::uintmax_t mark);

  // The drivers and fakes the groups share (fresh controllers, pastes, pointer, feed, ...).
  SettingsSelfTestDrivers& drivers();

 private:
  Dictation& controller_;
  AppAssembly& assembly_;
  DiagnosticsLog& log_;
  std::filesystem::path scratch_;
  SettingsSelfTestEnvironment environment_;
  std::ostream& out_;
  std::ostream& err_;
  std::int64_t passes_ = 0;
  std::vector<std::filesystem::path> removeAtEnd_;
  std::unique_ptr<SettingsSelfTestDrivers> drivers_;
};

}  // namespace tavrin
