// SystemScriptExecutor: this machine's answers. No scriptable player or browser
// is installed or running here and there is no script engine, so every
// application is absent (Automation status -600) and no script is created.
// Stateless; safe from any thread.
#pragma once

#include "media/script_executor.h"

namespace tavrin {

class SystemScriptExecutor final : public ScriptExecutor {
 public:
  static constexpr std::int32_t kApplicationNotRunning = -600;

  bool installed(const std::string&) override { return false; }
  bool running(const std::string&) override { return false; }
  std::optional<std::int32_t> runningPID(const std::string&) override { return std::nullopt; }
  std::int32_t automationStatus(const std::string&, AutomationPrompt) override { return kApplicationNotRunning; }
  ScriptOutcome compile(const std::string&) override { return ScriptOutcome::notCreated(); }
  ScriptOutcome run(const std::string&) override { return ScriptOutcome::notCreated(); }

  // The process-wide instance.
  static SystemScriptExecutor& shared();
};

}  // namespace tavrin
