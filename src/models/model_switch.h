// ModelSwitch: replacing the installed edition (Pro or Lite) after setup. It
// checks whether a change may start, asks once per edition for the model's
// terms, saves the three configuration documents, drives its own setup flow
// and ends by reloading the worker (success) or by putting the documents
// back byte for byte (failure, cancel, quit). Receives its neighbours as
// hooks. Main thread only.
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

class SetupFlow;
class SetupProcessRunner;

class ModelSwitch {
 public:
  // Added to the success message when the switch had to leave punctuation off.
  static constexpr const char* punctuationOffNote =
      "Punctuation is off because its files were missing. Turn it on under Text to add it again.";
  // Refusal when the engine reads a configuration other than the one setup writes.
  static constexpr const char* ownConfigRefusal =
      "This copy of Tavrin uses its own engine configuration. Change the model there.";

  struct Hooks {
    std::function<std::optional<std::string>()> refusal;
    std::function<std::string()> installedEdition;
    std::function<std::optional<std::string>(const std::string& edition)> unavailableReason;
    std::function<bool(const std::string& edition)> confirmLicence;  // the terms dialog
    std::function<bool()> punctuationEnabled;
    std::function<std::shared_ptr<SetupProcessRunner>()> makeRunner;
    std::function<std::pair<std::string, std::string>(const std::string& text)> classify;  // title, message
    std::function<void(const std::string& reason)> reloadModel;
    std::function<void()> restartLater;
    std::function<void()> reopenSettings;  // an open settings window is rebuilt on its Model page
    std::function<void()> changed;  // the Model page's switch controls
    std::function<std::string()> readyHint;
    StatusSink showStatus;
  };

  ModelSwitch(const DictationPaths& paths, platform::Preferences& preferences, DiagnosticsLog& log, Hooks hooks);
  ~ModelSwitch();

  void request(const std::string& edition);
  void retry();
  void cancel();
  // The application quits: a running switch's tool is asked to stop and its reports are dropped.
  void cancelAtQuit();
  // Once the tool has ended: the documents go back (a switch not yet cancelled is cancelled first).
  void restoreAtQuit();

  bool running() const { return flow_ != nullptr; }
  bool cancelling() const { return cancelling_; }
  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }
  // The download's share (0 to 100) while the model downloads with a known size; none otherwise.
  std::optional<double> percent() const;
  bool licenceAccepted(const std::string& edition) const;
  // The terms dialog: true when the user agreed; "Read licence" shows the
  // licences (`readLicence`) and asks again.
  static bool confirmLicence(const std::string& edition, const std::function<void()>& readLicence);

 private:
  std::optional<std::string> refusal() const;
  void start(const std::string& edition);
  void flowChanged();
  void succeeded();
  void end(bool cancelled, const std::string& text);
  void notify();
  void log(DiagnosticLevel level, const std::string& event, const DiagnosticFields& fields);

  const DictationPaths& paths_;
  platform::Preferences& preferences_;
  DiagnosticsLog& log_;
  Hooks hooks_;
  std::unique_ptr<SetupFlow> flow_;
  // A finished switch's flow: it ends inside its own callback, so it is kept until the next switch.
  std::unique_ptr<SetupFlow> retired_;
  std::optional<std::string> target_;
  std::optional<std::string> lastTarget_;
  ConfigSnapshot snapshot_;
  double startedAt_ = 0;
  bool cancelling_ = false;
  bool failed_ = false;
  bool quitting_ = false;
  std::string message_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
