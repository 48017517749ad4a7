// The heartbeat: every 2 seconds the key monitors are repaired, the idle
// memory policy acts, the local retention is pruned about once an hour while
// nothing runs, and the runtime status document is rewritten. The controller
// provides the document's keys it owns; the other subsystems provide theirs.
#include <unistd.h>

#include "controller/dictation.h"
#include "platform/desktop/permissions.h"

namespace tavrin {

namespace {

// In seconds, and compared with a strict greater-than: a check exactly 3600 seconds old is not yet
// due.
constexpr double kRetentionInterval = 3600;

}  // namespace

// The time is stamped even when no retention service is set, so the heartbeat does not come back
// to it on every beat. The launch calls this as well, which starts the first interval.
void Dictation::pruneLocalRetention() {
  if (services.retention.pruneLocalRetention) services.retention.pruneLocalRetention();
  launch.lastRetentionCheck = clock_->now();
}

// The document sits directly in the data folder, which the launch creates before the first beat.
std::filesystem::path Dictation::runtimeStatusFile() const {
  return std::filesystem::path(paths.data()) / RuntimeStatus::fileName;
}

// Shortcuts and engine go first and the document is written last, so it describes the state after
// this beat's repairs and pruning. Either service may be unset and is then skipped.
void Dictation::heartbeat() {
  if (services.shortcuts.heartbeat) services.shortcuts.heartbeat();
  if (services.engine.heartbeat) services.engine.heartbeat();
  // An empty last check counts as due, and it is tested first because the optional may only be
  // dereferenced when it holds a value. With a check at 1000, a beat at 4600 is not due and one at
  // 4602 is.
  const bool due = !launch.lastRetentionCheck || clock_->now() - *launch.lastRetentionCheck > kRetentionInterval;
  // Pruning that falls due during a recording or a transcription is postponed, not lost: the stamp
  // stays old, so the first beat with both flags clear does it.
  if (!recording_ && !child_ && due) pruneLocalRetention();
  // A failed write leaves the previous document; the next beat writes again.
  RuntimeStatus::write(runtimeStatus.document(), runtimeStatusFile());
}

// Each key is given a function instead of a value, so the state is read when the function runs and
// not at registration. The functions that capture this must not be called after the controller is
// gone.
void Dictation::provideRuntimeStatus() {
  using platform::Json;
  auto& status = runtimeStatus;
  // Reads a text preference and turns a missing one into an empty string. It is copied into the
  // functions that use it, since this local ends with the method.
  auto text = [this](const char* key) { return Json(preferences.stringForKey(key).value_or("")); };
  status.provide("memoryPolicy", [this] { return Json(std::string(rawValue(memoryPolicy()))); });
  status.provide("appPID", [] { return Json(static_cast<int>(::getpid())); });
  status.provide("buildMarker", [] { return Json(buildMarker()); });
  status.provide("appVersion", [] { return Json(appVersion()); });
  status.provide("microphoneAuthorized", [] {
    return Json(platform::MicrophonePermission::shared().status() == platform::MicrophoneAuthorization::authorized);
  });
  status.provide("accessibilityTrusted",
                 [] { return Json(platform::AccessibilityTrust::shared().isProcessTrusted()); });
  status.provide("recording", [this] { return Json(recording_); });
  status.provide("recoveryPending", [this] { return Json(recovery.sessionFailedAudio().has_value()); });
  // The same flag, together with the recording one, holds back pruning in the heartbeat.
  status.provide("transcribing", [this] { return Json(child_); });
  status.provide("lastActivationRejection", [this] { return Json(lastActivationRejection()); });
  status.provide("lastActivationRejectionTimestamp", [this] { return Json(lastActivationRejectionTimestamp()); });
  // Already a JSON object, so it is passed on without wrapping.
  status.provide("lastDiagnostic", [this] { return lastDiagnostic(); });
  status.provide("status", [this] { return Json(statusLine.status); });
  status.provide("outcome", [this] { return Json(std::string(rawValue(take.outcome()))); });
  status.provide("lastLatencySeconds", [this] { return Json(take.lastLatency()); });
  status.provide("language", [this] { return Json(language()); });
  status.provide("pauseMediaEnabled", [this] { return Json(pauseMediaEnabled()); });
  status.provide("primaryShortcut", [this] { return Json(primaryShortcut().logName()); });
  status.provide("microphoneUID", [text] { return text("microphoneUID"); });
  // A preference that was never stored is reported as false, here and in the next key.
  status.provide("textRulesEnabled", [this] { return Json(preferences.boolOr("textRulesEnabled", false)); });
  status.provide("historyEnabled", [this] { return Json(preferences.boolOr("historyEnabled", false)); });
  status.provide("systemSuspended", [this] { return Json(lifecycle.systemSuspended); });
  // Without a media service the key is still provided, with an empty string.
  status.provide("mediaControlStatus", [this] { return Json(services.media.status ? services.media.status() : ""); });
  status.provide("calibrationArmed", [this] { return Json(checks.calibrationArmed); });
  status.provide("calibrationActive", [this] { return Json(checks.calibrationActive); });
  status.provide("savedCalibrationPath", [text] { return text("savedCalibration"); });
  status.provide("indicatorSize", [this] { return Json(indicatorSizeName(preferences.stringForKey("indicatorSize"))); });
  status.provide("indicatorPosition",
                 [this] { return Json(indicatorPositionKind(preferences.stringForKey("indicatorPosition"))); });
  // The dimensions come from the same size name that indicatorSize reports, so both keys follow
  // one preference and cannot name different sizes.
  status.provide("indicatorDimensions",
                 [this] { return indicatorDimensions(indicatorSizeName(preferences.stringForKey("indicatorSize"))); });
}

}  // namespace tavrin
