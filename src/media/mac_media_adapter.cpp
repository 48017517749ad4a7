/*
 * Fills in missing services, runs AppleScript bodies for one application, and sends pause,
 * ownership checks and finish to the browser or native branch by kind. A body must pass a running
 * check and an Automation check before the executor sees it. Its outcome lands in the shared error
 * fields, which the browser branch reads to choose its next step. The token that pause returns is
 * handed back to finish, which either tries to resume or merely releases.
 */
#include "media/mac_media_adapter.h"

#include <cstdio>

#include "foundation/diagnostics_log.h"
#include "media/media_scripts.h"
#include "media/process_native_helper_runner.h"
#include "media/system_script_executor.h"
#include "platform/clock.h"
#include "platform/uuid.h"

namespace tavrin {

MacMediaAdapter::MacMediaAdapter(std::string name, std::string bundle, MediaAdapterKind kind,
                                 MediaAdapterServices services)
    : name_(std::move(name)), bundle_(std::move(bundle)), kind_(kind), services_(std::move(services)) {
  // The helper stays null here; executeNative falls back to the shared process runner when it
  // needs one.
  if (!services_.executor) services_.executor = &SystemScriptExecutor::shared();
  if (!services_.clock) services_.clock = &platform::Clock::system();
  if (!services_.makeToken) services_.makeToken = [] { return platform::Uuid::random().string(); };
  if (!services_.noteFailure) {
    services_.noteFailure = [](const std::string& adapter, const std::string& details) {
      systemNote("Media adapter %s AppleScript failure: %s", adapter.c_str(), details.c_str());
    };
  }
}

void MacMediaAdapter::setShouldPause(std::function<bool()> shouldPause) {
  // An empty function is swapped for one that answers true, so pause can call the hook without
  // testing it.
  shouldPause_ = shouldPause ? std::move(shouldPause) : [] { return true; };
}

double MacMediaAdapter::now() const { return services_.clock->now(); }

void MacMediaAdapter::clearError() {
  lastErrorCode_.reset();
  lastErrorDetails_.clear();
  error_.clear();
}

bool MacMediaAdapter::running() { return services_.executor->running(bundle_); }

std::optional<std::int32_t> MacMediaAdapter::runningPID() { return services_.executor->runningPID(bundle_); }

std::int32_t MacMediaAdapter::permission(AutomationPrompt prompt) {
  return services_.executor->automationStatus(bundle_, prompt);
}

bool MacMediaAdapter::nativeAccessAllowed(const std::string& bundle, bool running, std::int32_t authorization) {
  // An authorization of 0 means granted; a bundle outside nativeBundles is refused even when it is
  // running and permitted.
  return NativeMediaRequest::nativeBundles().contains(bundle) && running && authorization == 0;
}

std::string MacMediaAdapter::quote(std::string_view text) { return MediaScripts::quote(text); }

std::string MacMediaAdapter::scriptSource(const std::string& body) const {
  return MediaScripts::scriptSource(bundle_, body);
}

std::optional<AppleEventDescriptor> MacMediaAdapter::execute(const std::string& body) {
  if (!running()) {
    clearError();
    // A closed application is marked by its code alone; error_ stays empty.
    lastErrorCode_ = kNotRunning;
    return std::nullopt;
  }
  // Asking with never keeps a take from raising the system's consent dialog; setupStatus is the
  // place that passes mayAsk.
  if (std::int32_t status = permission(AutomationPrompt::never); status != 0) {
    lastErrorCode_ = status;
    error_ = "Automation unavailable (" + std::to_string(status) + ") \u00b7 allow media control in Settings";
    return std::nullopt;
  }
  ScriptOutcome outcome = services_.executor->run(scriptSource(body));
  switch (outcome.kind) {
    case ScriptOutcome::Kind::notCreated:
      clearError();
      return std::nullopt;
    case ScriptOutcome::Kind::succeeded:
      clearError();
      // Success without a value still yields a descriptor, so nullopt is left to mean that the
      // body did not run through.
      return outcome.result.value_or(AppleEventDescriptor());
    case ScriptOutcome::Kind::failed:
      break;
  }
  lastErrorCode_ = outcome.error.number;
  lastErrorDetails_ = outcome.error.description();
  error_ = describeError(outcome.error);
  services_.noteFailure(name_, lastErrorDetails_);
  return std::nullopt;
}

std::string MacMediaAdapter::describeError(const AppleScriptError& error) {
  const std::string number = error.number ? std::to_string(*error.number) : "unknown";
  // Number -1712 with the message "timed out" reads "Media control unavailable (-1712): timed
  // out"; without a message the full description stands in.
  return "Media control unavailable (" + number + "): " + error.message.value_or(error.description());
}

std::string MacMediaAdapter::stateScript() const { return MediaScripts::stateExpression(bundle_); }
std::string MacMediaAdapter::nativePauseScript() const { return MediaScripts::nativePauseScript(bundle_); }
std::string MacMediaAdapter::nativeResumeScript(const std::string& id, double time) const {
  return MediaScripts::nativeResumeScript(bundle_, id, time);
}
std::string MacMediaAdapter::pauseCommand() const { return MediaScripts::pauseCommand(bundle_); }

std::optional<platform::Json> MacMediaAdapter::state(std::string_view text) { return platform::parseJsonObject(text); }

std::string MacMediaAdapter::setupStatus() {
  if (std::int32_t status = permission(AutomationPrompt::mayAsk); status != 0)
    return name_ + ": Automation not allowed (" + std::to_string(status) + ")";
  if (browser()) {
    // The returned value does not matter here; a refusal shows up as text in error_.
    execute(browserSetupScript());
    if (!error_.empty()) return name_ + ": " + error_;
  }
  return name_ + ": ready";
}

std::optional<std::string> MacMediaAdapter::pause() {
  // Asked before any script runs; nativePause asks the hook again just before its helper call.
  if (!shouldPause_()) {
    lastDecision_ = "skipped: canceled or already owned by system media";
    return std::nullopt;
  }
  return browser() ? browserPause() : nativePause();
}

bool MacMediaAdapter::stillOwned(const std::string& token) {
  // For a browser the token is not consulted: the page script compares source, position and user
  // activity itself when told to resume.
  return browser() ? running() : nativeStillOwned(token);
}

void MacMediaAdapter::finish(const std::string& token, bool resume) {
  if (browser()) {
    browserFinish(token, resume);
    return;
  }
  nativeFinish(token, resume);
}

}  // namespace tavrin
