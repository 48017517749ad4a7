// CaptureController's seams for self-tests: a take's capture set up without
// audio hardware, so the take's later steps run on it unchanged.
#include "capture/capture_controller.h"

namespace tavrin {

void CaptureController::stageLongCapture(const TakeId& take, std::shared_ptr<LongCaptureWriter> writer) {
  mainThread_.check("CaptureController");
  stageCaptureFacts(0, std::nullopt);
  take_ = take;
  limitWarned_ = false;
  recordingNotice_.reset();
  writingFailed_ = false;
  longDictation_ = true;
  recordingSampleRate_ = 16000;
  tapChannels_ = 1;
  seconds_ = 0;
  recordingStartedAt_ = now();
  audioURL_ = writer->url();
  captureWriter_ = std::move(writer);
  setRecording(true);
}

void CaptureController::stageCaptureFacts(float peak, std::optional<std::string> deviceName) {
  mainThread_.check("CaptureController");
  {
    std::lock_guard guard(levelLock_);
    levels_.meter.reset();
    levels_.peakLevel = peak;
  }
  takeDeviceName_ = deviceName;
  recordingDeviceName_ = std::move(deviceName);
}

}  // namespace tavrin
