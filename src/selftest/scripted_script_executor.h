// ScriptedScriptExecutor: an in-memory ScriptExecutor for the media self-test
// and the tests. Each application's facts (installed, running, process id,
// Automation status) are set per bundle; unknown bundles are absent. Script
// runs and compiles are answered by replaceable responders and recorded in
// order. Contacts nothing outside the process. One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "media/script_executor.h"

namespace tavrin {

class ScriptedScriptExecutor final : public ScriptExecutor {
 public:
  struct Application {
    bool installed = true;
    bool running = true;
    std::optional<std::int32_t> pid = 4242;
    std::int32_t automation = 0;
  };
  using Responder = std::function<ScriptOutcome(const std::string& source)>;

  void setApplication(const std::string& bundle, Application application);
  Application& application(const std::string& bundle);
  // Answers `run` (default: success with no value).
  void setRunResponder(Responder responder) { runResponder_ = std::move(responder); }
  // Answers `compile` (default: success).
  void setCompileResponder(Responder responder) { compileResponder_ = std::move(responder); }

  const std::vector<std::string>& ranSources() const { return ran_; }
  const std::vector<std::string>& compiledSources() const { return compiled_; }
  // How each Automation status was asked for, in order.
  const std::vector<AutomationPrompt>& prompts() const { return prompts_; }

  bool installed(const std::string& bundle) override;
  bool running(const std::string& bundle) override;
  std::optional<std::int32_t> runningPID(const std::string& bundle) override;
  std::int32_t automationStatus(const std::string& bundle, AutomationPrompt prompt) override;
  ScriptOutcome compile(const std::string& source) override;
  ScriptOutcome run(const std::string& source) override;

 private:
  const Application* find(const std::string& bundle) const;

  std::map<std::string, Application> applications_;
  Responder runResponder_;
  Responder compileResponder_;
  std::vector<std::string> ran_;
  std::vector<std::string> compiled_;
  std::vector<AutomationPrompt> prompts_;
};

}  // namespace tavrin
