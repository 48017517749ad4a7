// The setup tool's output through the setup flow: a scripted runner answers
// every run the flow starts (check, licence probe, models, env, config,
// doctor) with the input's lines, ended by a status the input picks, while
// the flow walks from the check to an install with a download token.
// "$TOKEN" in the lines of a run that was handed the token stands for it,
// so the tool can echo it.
// Holds: the token's value never reaches what the flow keeps or logs
// (activity, raw tail, details, errors, the launch record, the log fields);
// the activity and raw tail stay within their limits; a progress or a meter
// fraction is a finite number within its range.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dictation_paths.h"
#include "fuzz_root.h"
#include "setup/setup_flow.h"
#include "setup/setup_process_runner.h"

namespace {

using tavrin::fuzz::FuzzRoot;
using tavrin::fuzz::require;

const std::string kToken = "hf_FuzzTokenValue0123456789abcdefXYZ";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The line as a run prints it: a run that was never handed the token cannot
// know it, so the token's text written out in the input does not count there.
std::string asPrinted(const std::string& text, bool given) {
  return given ? replaced(text, "$TOKEN", kToken) : replaced(text, kToken, "hf_unknown");
}

// Every run replays the next script; a run past the last one gets no lines.
class ScriptedTool final : public tavrin::SetupProcessRunner {
 public:
  struct Script {
    std::vector<std::string> lines;
    std::int32_t status = 0;
  };
  std::vector<Script> scripts;

  bool run(const std::string&, const std::vector<std::string>&, const std::map<std::string, std::string>& environment,
           const std::string&, LineHandler line, FinishedHandler finished) override {
    if (next_ >= scripts.size() || ++runs_ > 24) return false;
    const Script script = scripts[next_++];
    // A tool can echo only what it was handed: the token is in this run's environment or not.
    bool given = false;
    for (const auto& [key, value] : environment) given = given || value.find(kToken) != std::string::npos;
    for (const auto& text : script.lines) line(asPrinted(text, given));
    finished(script.status);
    return true;
  }
  void cancel() override {}

 private:
  std::size_t next_ = 0;
  int runs_ = 0;
};

bool holdsToken(const std::string& text) { return text.find(kToken) != std::string::npos; }

void checkFlow(const tavrin::SetupFlow& flow, const std::string& logged) {
  require(!holdsToken(logged), "the token reached the log");
  require(!holdsToken(flow.detail()), "the token reached the detail");
  require(!holdsToken(flow.lastError()), "the token reached the last error");
  require(!flow.errorText() || !holdsToken(*flow.errorText()), "the token reached the error text");
  require(!holdsToken(flow.failureText()), "the token reached the failure text");
  for (const auto& line : flow.activity()) require(!holdsToken(line), "the token reached the activity");
  for (const auto& line : flow.rawTail()) require(!holdsToken(line), "the token reached the raw tail");
  for (const auto& line : flow.plan()) require(!holdsToken(line), "the token reached the plan");
  if (const auto& launch = flow.lastLaunch()) {
    for (const auto& argument : launch->arguments) require(!holdsToken(argument), "the token reached the arguments");
    for (const auto& [key, value] : launch->environment) {
      require(!holdsToken(value), "the token reached the kept environment");
    }
  }
  require(flow.activity().size() <= tavrin::SetupFlow::activityLimit, "the activity grew past its limit");
  require(flow.rawTail().size() <= tavrin::SetupFlow::rawTailLimit, "the raw tail grew past its limit");
  if (const auto progress = flow.progress()) require(std::isfinite(*progress), "a progress that is not finite");
  if (const auto fraction = flow.meter().fraction()) {
    require(std::isfinite(*fraction) && *fraction >= 0 && *fraction <= 1, "a meter fraction out of range");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  auto tool = std::make_shared<ScriptedTool>();
  // Up to eight runs, each its own block of lines and its status.
  const auto runs = input.ConsumeIntegralInRange<int>(1, 8);
  for (int i = 0; i < runs && input.remaining_bytes() > 0; ++i) {
    ScriptedTool::Script script;
    static constexpr std::int32_t kStatuses[] = {0, 0, 0, 1, 2, 127, 128 + 9, 128 + 15};
    script.status = input.PickValueInArray(kStatuses);
    const std::string block = input.ConsumeRandomLengthString(4096);
    std::size_t start = 0;
    while (start <= block.size()) {
      const auto end = block.find('\n', start);
      script.lines.push_back(block.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    tool->scripts.push_back(std::move(script));
  }

  const auto area = FuzzRoot::shared().area();
  tavrin::DictationPaths::Environment environment{{"VEMO_DICTATION_SETUP_DATA", (area / "data").string()}};
  tavrin::SetupFlow flow(tavrin::DictationPaths(environment, area.string(), std::nullopt, std::nullopt), tool);
  std::string logged;
  flow.record = [&logged](const std::string& event, const tavrin::DiagnosticFields& fields) {
    logged += event + " ";
    for (const auto& [key, value] : fields) logged += key + "=" + value.rendered() + " ";
  };
  double now = 0;
  flow.clock = [&now] { return now += 0.5; };
  flow.confirmReplace = [](const std::string&) { return true; };

  flow.start();
  checkFlow(flow, logged);
  for (const auto& choice : flow.editionChoices()) {
    if (flow.chooseEdition(choice.id)) break;
  }
  (void)flow.install(true, false, kToken);
  checkFlow(flow, logged);
  flow.retry();
  flow.cancelDownload();
  flow.resumeDownload();
  flow.continuePermissions();
  checkFlow(flow, logged);
  flow.cancel();
  checkFlow(flow, logged);
  FuzzRoot::shared().check();
  return 0;
}
