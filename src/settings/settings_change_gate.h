// SettingsChangeGate: whether a setting may change now, and the one log line
// of an accepted change. The gate keeps no state: its facts are read afresh
// from their owners on every question. A closed gate refuses silently; the
// refresh then shows the stored value again. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "foundation/diagnostic_value.h"

namespace tavrin {

class DiagnosticsLog;

class SettingsChangeGate {
 public:
  // The facts, each answered by its owner; an empty slot reads false.
  struct Facts {
    std::function<bool()> recording;
    std::function<bool()> requestInFlight;
    std::function<bool()> workerStopping;
    std::function<bool()> workerStartPending;
    std::function<bool()> terminating;
    std::function<bool()> workerExists;
    std::function<bool()> workerReady;
    std::function<bool()> indicatorPreviewRunning;
    std::function<bool()> microphoneTestRunning;
  };

  // Which fact closed the gate, in the order they are tested.
  enum class Closed {
    open,
    recording,
    requestInFlight,
    workerStopping,
    workerStartPending,
    terminating,
    workerNotReady,
    indicatorPreview,
    microphoneTest,
  };

  explicit SettingsChangeGate(Facts facts) : facts_(std::move(facts)) {}

  bool canChangeSettings() const { return reason() == Closed::open; }
  Closed reason() const;

  // "settings" "change" with "key" then "value".
  static void logSetting(DiagnosticsLog& log, const std::string& key, const DiagnosticValue& value);

 private:
  Facts facts_;
};

}  // namespace tavrin
