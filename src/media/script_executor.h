// ScriptExecutor: everything the media adapters ask of the operating system —
// which players are installed and running, the Automation permission, and
// compiling and running a script against an application. The system's
// executor stands for a machine with no scriptable player; tests and the
// media self-test script every answer. Called from one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "media/apple_event_descriptor.h"
#include "media/apple_script_error.h"

namespace tavrin {

enum class AutomationPrompt { never, mayAsk };

// The outcome of compiling or running one script.
struct ScriptOutcome {
  enum class Kind {
    notCreated,  // no script object could be made from the source
    succeeded,
    failed,      // compile or run error, described by `error`
  };
  Kind kind = Kind::notCreated;
  std::optional<AppleEventDescriptor> result;  // a run that gave a value
  AppleScriptError error;

  static ScriptOutcome notCreated() { return {}; }
  static ScriptOutcome success(std::optional<AppleEventDescriptor> value = std::nullopt) {
    return {Kind::succeeded, std::move(value), {}};
  }
  static ScriptOutcome failure(AppleScriptError error) { return {Kind::failed, std::nullopt, std::move(error)}; }
};

class ScriptExecutor {
 public:
  virtual ~ScriptExecutor() = default;

  // The workspace knows an application with this bundle identifier.
  virtual bool installed(const std::string& bundle) = 0;
  // At least one running application has this bundle identifier.
  virtual bool running(const std::string& bundle) = 0;
  // The process id of the first such application.
  virtual std::optional<std::int32_t> runningPID(const std::string& bundle) = 0;
  // The Automation status for sending any Apple event to `bundle`; 0 is granted.
  virtual std::int32_t automationStatus(const std::string& bundle, AutomationPrompt prompt) = 0;
  // Compiles a whole source without running it.
  virtual ScriptOutcome compile(const std::string& source) = 0;
  // Compiles and runs a whole source.
  virtual ScriptOutcome run(const std::string& source) = 0;
};

}  // namespace tavrin
