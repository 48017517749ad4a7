/*
 * Answers questions about applications from a map keyed by bundle, and answers script calls
 * through the responders a test has set. Requests for Automation status, compiles and runs are
 * also logged in call order, so a test can set up the facts, run the code that uses the executor,
 * then read back what it asked for.
 */
#include "selftest/scripted_script_executor.h"

namespace tavrin {

void ScriptedScriptExecutor::setApplication(const std::string& bundle, Application application) {
  applications_[bundle] = application;
}

// Asking for an unknown bundle adds it with the defaults, so it then counts as installed and
// running. The queries below go through find, which adds nothing.
ScriptedScriptExecutor::Application& ScriptedScriptExecutor::application(const std::string& bundle) {
  return applications_[bundle];
}

const ScriptedScriptExecutor::Application* ScriptedScriptExecutor::find(const std::string& bundle) const {
  auto found = applications_.find(bundle);
  return found == applications_.end() ? nullptr : &found->second;
}

bool ScriptedScriptExecutor::installed(const std::string& bundle) {
  const Application* app = find(bundle);
  return app && app->installed;
}

bool ScriptedScriptExecutor::running(const std::string& bundle) {
  const Application* app = find(bundle);
  return app && app->running;
}

std::optional<std::int32_t> ScriptedScriptExecutor::runningPID(const std::string& bundle) {
  const Application* app = find(bundle);
  // A stopped application reports no process id, even if one is set.
  if (!app || !app->running) return std::nullopt;
  return app->pid;
}

std::int32_t ScriptedScriptExecutor::automationStatus(const std::string& bundle, AutomationPrompt prompt) {
  // Logged before the lookup, so requests for unknown bundles show up too; those are answered with
  // -600.
  prompts_.push_back(prompt);
  const Application* app = find(bundle);
  return app ? app->automation : -600;
}

ScriptOutcome ScriptedScriptExecutor::compile(const std::string& source) {
  // Recorded before the responder runs, so the source is kept even if the responder throws.
  compiled_.push_back(source);
  return compileResponder_ ? compileResponder_(source) : ScriptOutcome::success();
}

ScriptOutcome ScriptedScriptExecutor::run(const std::string& source) {
  ran_.push_back(source);
  return runResponder_ ? runResponder_(source) : ScriptOutcome::success();
}

}  // namespace tavrin
