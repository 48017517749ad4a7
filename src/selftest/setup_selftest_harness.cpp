/*
 * Gives setup self-test scenarios a throwaway folder, fake runners and windows to drive, and
 * collects what those windows show and what the fakes are asked to run. Construction only works
 * out paths and a token; prepare() must succeed before fixtures are written, and destruction
 * deletes the folder. A trio wires one fake runner into a flow and that flow into a window
 * controller, so a change in the flow redraws the window. Scans append window texts to two shared
 * lists, while the static helpers turn recorded calls and labels into plain strings that checks
 * can compare.
 */
#include "selftest/setup_selftest_harness.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "foundation/diagnostics_log.h"
#include "platform/ui/render.h"
#include "platform/uuid.h"
#include "selftest/credit_scan.h"

namespace tavrin {

namespace fs = std::filesystem;

const std::vector<std::string>& SetupSelftestHarness::techWords() {
  // Matching is by exact case and spacing: the trailing space in "uv " means that "uv" at the end
  // of a text does not count.
  static const std::vector<std::string> words{"MB/s", "Hugging Face", "SHA", "sha256", "/Library",
                                              "~/",   "uv ",          "Python", "mirror", "hf-"};
  return words;
}

SetupSelftestHarness::SetupSelftestHarness(platform::MachineFacts machine) : machine_(std::move(machine)) {
  std::string id = platform::Uuid::random().string();
  // An unusable temporary folder is reported by prepare(), not thrown from here.
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  if (error) temporaryProblem_ = "could not find the temporary folder: " + error.message();
  folder_ = temporary / ("vemovantle-setup-selftest-" + id);
  fixtures_ = folder_ / "fixtures";
  // The folder name above keeps the dashes; only the token is built from the stripped id, so it is
  // "hf_TEST" followed by hex digits alone.
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  token_ = "hf_TEST" + id;
}

SetupSelftestHarness::~SetupSelftestHarness() {
  std::error_code ignored;
  // When the temporary folder was not found, folder_ is a relative path under the working
  // directory, so nothing is removed.
  if (!temporaryProblem_) fs::remove_all(folder_, ignored);
}

// Stops at the first failure and returns its sentence; an empty optional means success. Folders
// that already exist are not an error.
std::optional<std::string> SetupSelftestHarness::prepare() {
  if (temporaryProblem_) return temporaryProblem_;
  std::error_code error;
  for (const fs::path& dir : {folder_ / "home", folder_ / "Resources/setup", folder_ / "Resources/mac", fixtures_}) {
    fs::create_directories(dir, error);
    if (error) return "could not create the test folder " + dir.string() + ": " + error.message();
  }
  if (!writeText(folder_ / "Resources/setup/vemovantle_setup.py", "")) return "could not write the fake setup module";
  const fs::path uv = folder_ / "Resources/uv";
  // Mode 0755 makes the launcher executable, which a newly written file is not.
  if (!writeText(uv, "#!/bin/sh\n") || ::chmod(uv.c_str(), 0755) != 0) return "could not write the uv launcher";
  return std::nullopt;
}

DictationPaths SetupSelftestHarness::pathsA(DictationPaths::Environment environment) const {
  return DictationPaths(std::move(environment), home(), resources(), std::nullopt);
}

// Writes a sibling ".tmp" file and renames it over the target, so a reader finds the old content
// or the new, never half of it. The parent folder must already exist.
bool SetupSelftestHarness::writeText(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    // Flushing brings out write errors while they can still be returned; the closing brace then
    // closes the stream before the rename.
    if (!out.flush()) return false;
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  return !error;
}

// Each line gets its own line feed, so {"a", "b"} becomes "a\nb\n" and an empty list makes an
// empty file.
bool SetupSelftestHarness::write(const fs::path& dir, const std::string& name, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return writeText(dir / (name + ".jsonl"), text);
}

std::shared_ptr<FakeSetupRunner> SetupSelftestHarness::fake(const fs::path& fixtures, bool counted) {
  auto runner = std::make_shared<FakeSetupRunner>(fixtures.empty() ? fixtures_ : fixtures);
  // Sharing ownership keeps the runner's calls available to countedCalls() after its trio is gone.
  if (counted) counted_.push_back(runner);
  return runner;
}

SetupSelftestTrio SetupSelftestHarness::trio(const fs::path& fixtures, bool confirmAlways, bool counted) {
  SetupSelftestTrio t;
  t.fake = fake(fixtures, counted);
  t.flow = std::make_unique<SetupFlow>(pathsA(), t.fake);
  t.controller = std::make_unique<SetupWindowController>(*t.flow, SetupWindowController::Hooks{}, machine_);
  // The callback holds the bare controller address, which stays valid when the trio is moved
  // because the unique_ptr moves and the object does not. The flow must not report a change once
  // the controller is destroyed.
  SetupWindowController* controller = t.controller.get();
  t.flow->changed = [controller] { controller->render(); };
  if (confirmAlways) t.flow->confirmReplace = [](const std::string&) { return true; };
  // Both permissions are reported as granted here, whatever permission_ holds; a scenario that
  // needs another answer sets its own callback afterwards.
  t.controller->setPermissionState([] { return std::pair(true, true); });
  return t;
}

// For event "start" and a field "step" whose value renders as 2, the result is "setup start
// step=2". Without fields it is just "setup start".
std::string SetupSelftestHarness::recordLine(const std::string& event, const DiagnosticFields& fields) {
  std::string line = "setup " + event;
  for (const auto& [key, value] : fields) line += " " + key + "=" + value.rendered();
  return line;
}

void SetupSelftestHarness::recordInto(SetupFlow& flow, std::vector<std::string>& lines) {
  // The list is captured by reference, so it must outlive the flow's use of this callback.
  flow.record = [&lines](const std::string& event, const DiagnosticFields& fields) {
    lines.push_back(recordLine(event, fields));
  };
}

void SetupSelftestHarness::countCallbacks(SetupFlow& flow) {
  recordInto(flow, logLines_);
  // Replaces any confirmReplace that trio() installed; the answer is still yes, but now each
  // question is counted. The callbacks capture this harness, so it must outlive the flow.
  flow.confirmReplace = [this](const std::string&) {
    ++confirmations_;
    return true;
  };
  flow.engineReady = [this] { ++engineReady_; };
}

void SetupSelftestHarness::scan(SetupWindowController& controller) {
  platform::View* content = controller.window().contentView();
  if (content == nullptr) return;
  const SetupWindowViews& v = controller.views();
  // The advanced group and the error label are left out of the plain texts and read separately
  // below, so technical words there do not end up in shown_. Repeated scans append again,
  // duplicates included.
  const std::vector<const platform::View*> skip{v.advancedGroup.get(), v.errorLabel.get()};
  for (std::string& text : CreditScan::strings(*content, false, skip)) shown_.push_back(std::move(text));
  for (platform::View* group : {static_cast<platform::View*>(v.advancedGroup.get()),
                                static_cast<platform::View*>(v.errorLabel.get())}) {
    for (std::string& text : CreditScan::strings(*group, false, {})) advanced_.push_back(std::move(text));
  }
}

void SetupSelftestHarness::snapshot(SetupWindowController& controller, const std::string& state) {
  scan(controller);
  // Texts are gathered even when no render folder is set; only the picture is optional.
  if (!renderFolder_) return;
  platform::Window& window = controller.window();
  // Pending layout is settled first so that the picture shows the views at their final positions.
  window.layoutIfNeeded();
  std::error_code ignored;
  fs::create_directories(*renderFolder_, ignored);
  platform::writeViewPNG(*window.contentView(), (fs::path(*renderFolder_) / ("setup-" + state + ".png")).string(),
                         1.0, platform::Appearance::darkAqua());
}

std::vector<std::string> SetupSelftestHarness::commandNames(const FakeSetupRunner& fake) {
  std::vector<std::string> names;
  for (const FakeSetupRunner::Call& call : fake.calls) {
    auto it = std::find(call.arguments.begin(), call.arguments.end(), moduleName);
    // Calls that don't name the module, or have nothing after it, are left out, so the result can
    // be shorter than fake.calls.
    if (it == call.arguments.end() || it + 1 == call.arguments.end()) continue;
    std::string name = *(it + 1);
    // A "models" call without --accept-license is listed as "models?", letting a check tell the
    // two kinds apart in one sequence.
    if (name == "models" && !has(call.arguments, "--accept-license")) name += "?";
    names.push_back(name);
  }
  return names;
}

// Compares the bare word after the module name, so "models" finds calls with and without
// --accept-license, and "models?" finds neither.
std::vector<FakeSetupRunner::Call> SetupSelftestHarness::byCommand(const FakeSetupRunner& fake,
                                                                   const std::string& command) {
  std::vector<FakeSetupRunner::Call> calls;
  for (const FakeSetupRunner::Call& call : fake.calls) {
    auto it = std::find(call.arguments.begin(), call.arguments.end(), moduleName);
    if (it != call.arguments.end() && it + 1 != call.arguments.end() && *(it + 1) == command) calls.push_back(call);
  }
  return calls;
}

std::vector<std::string> SetupSelftestHarness::sidebar(const SetupWindowController& controller) {
  std::vector<std::string> texts;
  for (SetupStep step : allSetupSteps) {
    auto it = controller.views().stepLabels.find(step);
    // A step without a label gives an empty string, keeping each text at the same position as its
    // step in allSetupSteps.
    texts.push_back(it == controller.views().stepLabels.end() ? std::string() : it->second->stringValue());
  }
  return texts;
}

std::string SetupSelftestHarness::installText(SetupWindowController& controller) {
  scan(controller);
  const SetupWindowViews& v = controller.views();
  std::string text;
  for (const TextFieldPtr& field : {v.titleLabel, v.bodyLabel, v.installTitle, v.percentLabel, v.bytesLabel,
                                    v.etaLabel, v.installNote}) {
    // The separator depends on the text so far, not on the field: leading empty fields leave no
    // trace, but later ones do. Fields "", "A", "" give "A | ".
    if (!text.empty()) text += " | ";
    text += field->stringValue();
  }
  return text;
}

// True when none of the words occurs anywhere in the text, even inside a longer word; an empty
// word list gives true.
bool SetupSelftestHarness::plain(const std::string& text, const std::vector<std::string>& words) {
  return std::none_of(words.begin(), words.end(),
                      [&text](const std::string& word) { return text.find(word) != std::string::npos; });
}

bool SetupSelftestHarness::has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool SetupSelftestHarness::editionIs(const std::vector<std::string>& arguments) {
  auto it = std::find(arguments.begin(), arguments.end(), "--edition");
  // Looks only at the argument right after the first "--edition", and is true only for "lite"; a
  // missing flag or value gives false.
  return it != arguments.end() && it + 1 != arguments.end() && *(it + 1) == "lite";
}

std::size_t SetupSelftestHarness::countedCalls() const {
  std::size_t total = 0;
  for (const auto& runner : counted_) total += runner->calls.size();
  return total;
}

}  // namespace tavrin
