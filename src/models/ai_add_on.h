// AIAddOn: installing, turning off and asking about the on-device language
// model, each as one run of the setup tool's "gemma" command. The engine
// document's "gemma" object, which the tool writes or removes, is what
// decides success. The note, the bar state and the button title are what the
// Model page shows. Main thread only; lines and exits come from the runner
// on the main thread and are dropped once this object is gone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/diagnostics_log.h"
#include "foundation/dictation_paths.h"

namespace tavrin {

class SetupProcessRunner;

struct AIStatus {
  bool installed = false;
  bool modelPresent = false;
  bool supported = true;
  bool operator==(const AIStatus&) const = default;
};

class AIAddOn {
 public:
  static constexpr double addedRestartSeconds = 2.0;
  static constexpr double removedRestartSeconds = 1.5;

  struct Hooks {
    std::function<std::optional<std::string>()> refusal;
    std::function<void()> changed;       // note, bar or button changed
    std::function<void()> added;         // start the server, unload, restart the worker
    std::function<void()> removed;       // stop the server, unload, restart under the warm policy
  };

  // What the page shows of a run.
  struct Progress {
    bool visible = false;
    std::optional<double> percent;  // none: indeterminate
  };

  AIAddOn(const DictationPaths& paths, DiagnosticsLog& log, bool preview, std::shared_ptr<SetupProcessRunner> runner,
          std::shared_ptr<SetupProcessRunner> statusRunner, Hooks hooks);
  ~AIAddOn();

  void refreshStatus();
  void download();
  void turnOff();

  bool downloading() const { return downloading_; }
  const std::optional<AIStatus>& info() const { return info_; }
  // Seam for self-tests: the answer a status query would have given.
  void stageInfo(AIStatus status) { info_ = status; }
  const std::string& note() const { return note_; }
  const Progress& progress() const { return progress_; }
  std::string buttonTitle() const;

  // One install line: the note and the bar it gives (pure).
  static std::optional<std::string> installNote(const std::string& line, Progress& progress, std::string& errorDetail);

 private:
  std::vector<std::string> arguments(const std::vector<std::string>& leading, const std::string& action) const;
  bool run(SetupProcessRunner& runner, const std::string& action, std::function<void(const std::string&)> line,
           std::function<void(int)> finished);
  void installFinished(int status, const std::string& detail);
  void removeFinished(int status);
  void notify();

  const DictationPaths& paths_;
  DiagnosticsLog& log_;
  bool preview_;
  std::shared_ptr<SetupProcessRunner> runner_;
  std::shared_ptr<SetupProcessRunner> statusRunner_;
  Hooks hooks_;
  bool downloading_ = false;
  std::optional<AIStatus> info_;
  std::string note_;
  Progress progress_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
