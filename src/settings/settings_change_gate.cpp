/*
 * Names the first fact that forbids a settings change, asking the supplied callbacks in a fixed
 * order, and writes the log line of a change.
 */
#include "settings/settings_change_gate.h"

#include "foundation/diagnostics_log.h"

namespace tavrin {
namespace {

bool holds(const std::function<bool()>& fact) { return fact && fact(); }

}  // namespace

// The first fact that holds wins and later ones are not asked: while recording with a request in
// flight, the answer is recording.
SettingsChangeGate::Closed SettingsChangeGate::reason() const {
  if (holds(facts_.recording)) return Closed::recording;
  if (holds(facts_.requestInFlight)) return Closed::requestInFlight;
  if (holds(facts_.workerStopping)) return Closed::workerStopping;
  if (holds(facts_.workerStartPending)) return Closed::workerStartPending;
  if (holds(facts_.terminating)) return Closed::terminating;
  // No worker leaves the gate open; an existing one closes it until workerReady answers true, and
  // an empty workerReady slot counts as not ready.
  if (holds(facts_.workerExists) && !holds(facts_.workerReady)) return Closed::workerNotReady;
  if (holds(facts_.indicatorPreviewRunning)) return Closed::indicatorPreview;
  if (holds(facts_.microphoneTestRunning)) return Closed::microphoneTest;
  return Closed::open;
}

void SettingsChangeGate::logSetting(DiagnosticsLog& log, const std::string& key, const DiagnosticValue& value) {
  log.log(DiagnosticLevel::info, "settings", "change", {{"key", DiagnosticValue::s(key)}, {"value", value}});
}

}  // namespace tavrin
