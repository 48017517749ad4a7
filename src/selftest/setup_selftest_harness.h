// SetupSelftestHarness: what every scenario of the setup self-test shares:
// its temporary folder with the fake setup repository and the fixture files,
// the check map, the texts every drawn page showed (plain and inside the
// advanced download group), the recorded log lines and counts of the test
// callbacks, the fake download token, the fakes the report counts, and the
// small helpers the checks read the window and the fakes through, and the
// machine every window is given (never the host's). Main thread only; the
// folder is removed when the harness ends.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/dictation_paths.h"
#include "platform/machine_facts.h"
#include "platform/standard_places.h"
#include "selftest/fake_setup_runner.h"
#include "setup/setup_flow.h"
#include "setup_window/setup_window_controller.h"

namespace tavrin {

// A scenario's fake runner, flow and window, built together.
struct SetupSelftestTrio {
  std::shared_ptr<FakeSetupRunner> fake;
  std::unique_ptr<SetupFlow> flow;
  std::unique_ptr<SetupWindowController> controller;
};

class SetupSelftestHarness {
 public:
  static constexpr const char* moduleName = "setup.vemovantle_setup";
  static const std::vector<std::string>& techWords();

  explicit SetupSelftestHarness(platform::MachineFacts machine);
  ~SetupSelftestHarness();
  SetupSelftestHarness(const SetupSelftestHarness&) = delete;
  SetupSelftestHarness& operator=(const SetupSelftestHarness&) = delete;

  // Makes the folder, the fake repository and the uv launcher; the error sentence on failure.
  std::optional<std::string> prepare();

  const platform::MachineFacts& machine() const { return machine_; }
  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& fixtures() const { return fixtures_; }
  std::string home() const { return (folder_ / "home").string(); }
  std::string resources() const { return (folder_ / "Resources").string(); }
  std::string support() const {
    return platform::StandardPlaces(home(), {}).folder(platform::StandardPlace::applicationData).string();
  }
  DictationPaths pathsA(DictationPaths::Environment environment = {}) const;

  void set(const std::string& name, bool passed) { checks_[name] = passed; }
  const std::map<std::string, bool>& checks() const { return checks_; }

  // Writes <name>.jsonl (lines joined by line feeds, one more at the end) atomically.
  bool write(const std::string& name, const std::vector<std::string>& lines) { return write(fixtures_, name, lines); }
  bool write(const std::filesystem::path& dir, const std::string& name, const std::vector<std::string>& lines);
  static bool writeText(const std::filesystem::path& path, const std::string& text);

  // A trio over `fixtures` (the shared folder when empty); `counted` fakes are summed by the report.
  SetupSelftestTrio trio(const std::filesystem::path& fixtures, bool confirmAlways, bool counted);
  std::shared_ptr<FakeSetupRunner> fake(const std::filesystem::path& fixtures, bool counted);
  // The recording callbacks of the first run: log lines, confirmations, engine ready.
  void recordInto(SetupFlow& flow, std::vector<std::string>& lines);
  void countCallbacks(SetupFlow& flow);
  static std::string recordLine(const std::string& event, const DiagnosticFields& fields);

  void scan(SetupWindowController& controller);
  void snapshot(SetupWindowController& controller, const std::string& state);
  static std::vector<std::string> commandNames(const FakeSetupRunner& fake);
  static std::vector<FakeSetupRunner::Call> byCommand(const FakeSetupRunner& fake, const std::string& command);
  static std::vector<std::string> sidebar(const SetupWindowController& controller);
  std::string installText(SetupWindowController& controller);
  static bool plain(const std::string& text, const std::vector<std::string>& words);
  static bool has(const std::vector<std::string>& list, const std::string& item);
  static bool editionIs(const std::vector<std::string>& arguments);

  const std::vector<std::string>& shownTexts() const { return shown_; }
  const std::vector<std::string>& advancedTexts() const { return advanced_; }
  std::vector<std::string>& logLines() { return logLines_; }
  int confirmations() const { return confirmations_; }
  int engineReadyCount() const { return engineReady_; }
  std::pair<bool, bool>& permissionAnswer() { return permission_; }
  const std::string& token() const { return token_; }
  std::size_t countedCalls() const;
  void setRenderFolder(std::optional<std::string> folder) { renderFolder_ = std::move(folder); }

 private:
  platform::MachineFacts machine_;
  std::filesystem::path folder_;
  std::filesystem::path fixtures_;
  std::optional<std::string> temporaryProblem_;
  std::map<std::string, bool> checks_;
  std::vector<std::string> shown_;
  std::vector<std::string> advanced_;
  std::vector<std::string> logLines_;
  int confirmations_ = 0;
  int engineReady_ = 0;
  std::pair<bool, bool> permission_{false, false};
  std::string token_;
  std::vector<std::shared_ptr<FakeSetupRunner>> counted_;
  std::optional<std::string> renderFolder_;
};

}  // namespace tavrin
