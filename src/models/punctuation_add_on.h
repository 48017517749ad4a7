// PunctuationAddOn: what the "Add punctuation" switch does. Off, or on with
// everything already installed, only flips the preference and restarts the
// worker; on with the punctuation model, its environment or the engine
// configuration entry missing, a setup flow of its own reinstalls the
// installed edition with punctuation, and only its success turns the
// preference on. The three configuration documents are saved when the run
// starts and put back when it fails or the application quits. Receives its
// neighbours as hooks; the Text page's note, row and bar are found again on
// every sync and skipped when absent. Main thread only; the flow's callbacks
// do nothing once this object is gone or the application quits.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/diagnostics_log.h"
#include "foundation/dictation_paths.h"
#include "foundation/status_sink.h"
#include "models/config_snapshot.h"
#include "platform/preferences.h"

namespace tavrin {

namespace platform {
class ProgressIndicator;
class TextField;
class View;
}  // namespace platform

class SetupFlow;
class SetupProcessRunner;

class PunctuationAddOn {
 public:
  static constexpr double restartDelaySeconds = 1.5;

  struct Hooks {
    std::function<bool()> canChangeSettings;  // none: true
    std::function<std::optional<std::string>()> refusal;
    std::function<bool()> punctuationEnabled;
    std::function<std::string()> installedEdition;
    std::function<std::shared_ptr<SetupProcessRunner>()> makeRunner;
    std::function<std::pair<std::string, std::string>(const std::string& text)> classify;  // title, message
    std::function<void()> restartWorker;  // stop the worker and start it again
    std::function<void(const std::string& reason)> reloadModel;
    std::function<void()> restartLater;  // the delayed start under the warm policy
    std::function<void()> uiChanged;     // note, row and bar
    std::function<void()> settingsChanged;  // every settings control
    std::function<std::string()> readyHint;
    StatusSink showStatus;
    std::function<double()> memoryGB;  // physical memory / 2^30; none: 0
  };

  // What the Text page shows under the switch.
  struct Views {
    platform::TextField* note = nullptr;
    platform::View* row = nullptr;
    platform::ProgressIndicator* bar = nullptr;
  };
  struct Progress {
    bool visible = false;
    std::optional<double> percent;  // none: indeterminate
  };

  PunctuationAddOn(const DictationPaths& paths, platform::Preferences& preferences, DiagnosticsLog& log, bool preview,
                   Hooks hooks);
  ~PunctuationAddOn();
  PunctuationAddOn(const PunctuationAddOn&) = delete;
  PunctuationAddOn& operator=(const PunctuationAddOn&) = delete;

  void toggle();
  // The application quits: the run's tool is asked to stop and its reports are dropped.
  void cancelAtQuit();
  // Once the tool has ended: the documents go back.
  void restoreAtQuit();

  bool running() const { return flow_ != nullptr; }
  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }
  bool onDisk() const;
  bool engineConfigHasPunctuation() const;
  std::string noteText() const;
  Progress progress() const;
  void sync(const Views& views) const;

 private:
  void start();
  void flowChanged();
  void succeeded();
  void setPreference(bool on);
  void log(DiagnosticLevel level, const std::string& event, const DiagnosticFields& fields);
  void uiChanged() const;
  void settingsChanged() const;

  const DictationPaths& paths_;
  platform::Preferences& preferences_;
  DiagnosticsLog& log_;
  bool preview_;
  Hooks hooks_;
  std::unique_ptr<SetupFlow> flow_;
  // A finished run's flow: it ends inside its own callback, so it is kept until the next run.
  std::unique_ptr<SetupFlow> retired_;
  ConfigSnapshot snapshot_;
  std::string message_;
  bool failed_ = false;
  bool quitting_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
