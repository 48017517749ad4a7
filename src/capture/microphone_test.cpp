// The settings window's microphone test: opens the input a take would use,
// shows its live peak ten times a second for at most 8 s, records nothing.
#include <cmath>
#include <cstdio>

#include "capture/capture_controller.h"
#include "capture/input_devices.h"
#include "platform/desktop/permissions.h"

namespace tavrin {

using namespace platform;

namespace {
constexpr const char* kTestOff = "Microphone test is off · no audio was saved.";

std::string levelText(float peak) {
  char text[96];
  std::snprintf(text, sizeof text, "Input level: %.0f%% · listening, no audio saved",
                double(std::min(peak, 1.0f)) * 100.0);
  return text;
}
}  // namespace

CaptureTap CaptureController::microphoneTestTap() {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive](const AudioBuffer& buffer, AudioTime) {
    if (!alive.lock() || !buffer.hasFloatData()) return;
    float peak = 0;
    for (std::uint32_t c = 0; c < buffer.format().channelCount; ++c) {
      const float* samples = buffer.channel(c);
      for (std::uint32_t k = 0; k < buffer.frameLength(); ++k) peak = std::max(peak, std::fabs(samples[k]));
    }
    std::lock_guard guard(levelLock);
    microphoneTestPeak = peak;
  };
}

void CaptureController::testMicrophone() {
  if (microphoneTestActive()) {
    stopMicrophoneTest();
    return;
  }
  if (!dictation.canChangeSettings() || dictation.isPreview() || dictation.lifecycle.systemSuspended) return;
  if (MicrophonePermission::shared().status() != MicrophoneAuthorization::authorized) {
    dictation.refresh("Tavrin can't hear you yet", "Allow the microphone first", StatusTone::problem,
                      std::string("permissions"));
    return;
  }
  const auto resolution = resolveInput();
  {
    std::lock_guard guard(levelLock);
    microphoneTestPeak = 0;
  }
  microphoneTestRestarts = 0;
  try {
    if (!resolution.uid.empty()) {
      const auto id = MicrophoneChoice::requireDevice(resolution.uid);
      std::shared_ptr<HALInputCapture> unit = HALInputCapture::open(id);
      if (!unit) throw Dictation::failure("Selected microphone has no audio input");
      microphoneTestDevice = unit;
      unit->start(microphoneTestTap());
    } else {
      auto testEngine = std::make_shared<AudioEngine>();
      auto format = safeTapFormat(*testEngine);
      if (!format) throw Dictation::failure("Selected microphone has no audio input");
      testEngine->installTap(0, 1024, *format, microphoneTestTap());
      microphoneTestEngine = testEngine;
      testEngine->prepare();
      if (auto started = testEngine->start(); !started) throw Dictation::failure(started.error().message);
    }
  } catch (const std::exception& failure) {
    const std::string error = failure.what();
    stopMicrophoneTest();
    dictation.diag.log(DiagnosticLevel::warn, "microphone", "test-failed", {{"error", DiagnosticValue::s(error)}});
    dictation.refresh("Microphone test didn't start", "Check your microphone, then try again", StatusTone::problem);
    return;
  }
  microphoneTestStartedAt = now();
  const double deadline = microphoneTestStartedAt + 8.0;
  std::weak_ptr<bool> alive = alive_;
  microphoneTestTimer = RunLoop::main().scheduleRepeating(0.1, [this, alive, deadline] {
    if (!alive.lock()) return;
    if (now() >= deadline) {
      stopMicrophoneTest();
      return;
    }
    float peak = 0;
    {
      std::lock_guard guard(levelLock);
      peak = microphoneTestPeak;
    }
    if (setSettingsMicLevel) setSettingsMicLevel(levelText(peak));
    settingsMicLevel = levelText(peak);
  });
  if (dictation.services.syncSettings) dictation.services.syncSettings();
}

void CaptureController::stopMicrophoneTest() {
  microphoneTestTimer.invalidate();
  microphoneTestTimer = {};
  if (auto testEngine = std::move(microphoneTestEngine)) {
    testEngine->stop();
    testEngine->removeTap(0);
  }
  if (microphoneTestDevice && microphoneTestDevice->started()) microphoneTestDevice->stop();
  microphoneTestDevice.reset();
  settingsMicLevel = kTestOff;
  if (setSettingsMicLevel) setSettingsMicLevel(kTestOff);
  if (dictation.services.syncSettings) dictation.services.syncSettings();
}

bool CaptureController::restartMicrophoneTest() {
  if (!microphoneTestEngine) return false;
  microphoneTestEngine->stop();
  microphoneTestEngine->removeTap(0);
  if (!resolveInput().uid.empty()) return false;
  auto testEngine = std::make_shared<AudioEngine>();
  microphoneTestEngine = testEngine;
  auto format = safeTapFormat(*testEngine);
  if (!format) return false;
  testEngine->installTap(0, 1024, *format, microphoneTestTap());
  testEngine->prepare();
  return testEngine->start().ok();
}

}  // namespace tavrin
