#include "capture/capture_controller.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "capture/input_devices.h"

namespace tavrin {

using namespace platform;

std::string takeLogID(const Uuid& generation) { return generation.lowercaseString().substr(0, 8); }

CaptureController::CaptureController(Dictation& owner) : dictation(owner) {}

CaptureController::~CaptureController() {
  *alive_ = false;
  takeTimer.invalidate();
  deadInputTimer.invalidate();
  microphoneTestTimer.invalidate();
  if (inputListener) inputListener->removeAll();
  stopCaptureUnits();
  if (microphoneTestEngine) microphoneTestEngine->stop();
  if (microphoneTestDevice) microphoneTestDevice->stop();
}

std::string CaptureController::requestID() const { return takeLogID(dictation.take.generation); }

// ---- Capture units ----

bool CaptureController::captureRunning() const {
  if (halCapture) return halCapture->isRunning();
  if (engine) return engine->isRunning();
  return false;
}

void CaptureController::stopCaptureUnits() {
  if (engine) {
    engine->stop();
    engine->removeTap(0);
  }
  if (halCapture) halCapture->stop();
  halCapture.reset();
}

// ---- Tap ----

CaptureTap CaptureController::captureTap(std::shared_ptr<CaptureSink> writer, Uuid generation) {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, writer = std::move(writer), generation](const AudioBuffer& buffer, AudioTime) {
    if (auto appended = writer->append(buffer); !appended) {
      const std::string text = appended.error().message;
      RunLoop::main().async([this, alive, generation, text] {
        if (alive.lock() && *alive.lock()) writeFailed(generation, text);
      });
    }
    if (!buffer.hasFloatData()) return;
    const auto& format = buffer.format();
    const std::uint32_t channels = format.channelCount;
    const std::uint32_t frames = buffer.frameLength();
    std::lock_guard guard(levelLock);
    if (format.sampleRate > 0) segmentSeconds += double(frames) / format.sampleRate;
    const double uptime = dictation.clock().now();
    for (std::uint32_t k = 0; k < frames; ++k) {
      double sumSquares = 0;
      float peak = 0;
      float signedSample = 0;
      for (std::uint32_t c = 0; c < channels; ++c) {
        const float x = buffer.channel(c)[k];
        sumSquares += double(x * x);
        if (std::fabs(x) > peak) {
          peak = std::fabs(x);
          signedSample = x;
        }
      }
      meter.appendFrame(sumSquares, peak, int(channels), format.sampleRate, uptime, signedSample);
      peakLevel = std::max(peakLevel, peak);
      segmentPeak = std::max(segmentPeak, peak);
    }
  };
}

void CaptureController::writeFailed(Uuid generation, const std::string& error) {
  if (dictation.take.generation != generation || !dictation.recording()) return;
  dictation.diag.log(DiagnosticLevel::error, "recording", "write-failed",
                     {{"id", DiagnosticValue::s(takeLogID(generation))}, {"error", DiagnosticValue::s(error)}});
  dictation.take.writingFailed = true;
  // Only claim the recording is saved when keeping it actually worked.
  const std::optional<std::string> hint = hooks.preserveFailedAudio ? hooks.preserveFailedAudio() : std::nullopt;
  if (hooks.cancelTake) {
    hooks.cancelTake();
  } else {
    endTakeLocally();
  }
  if (hint) {
    dictation.refresh("Recording stopped", *hint, StatusTone::problem, std::string("manageFailedAudio"));
  } else {
    dictation.refresh("Recording stopped", "", StatusTone::problem);
  }
}

void CaptureController::resetCaptureSegment() {
  {
    std::lock_guard guard(levelLock);
    segmentSeconds = 0;
    segmentPeak = 0;
  }
  segmentStartedAt = now();
  deadInput.segmentRestarted();
}

// ---- Limits and the tick ----

RecordingLimit CaptureController::recordingLimit() const {
  const bool supported = dictation.paths.supportsMode() && !dictation.paths.supportsLegacyProfiles();
  if (!supported) return RecordingLimit::thirtySeconds;
  return RecordingLimits::resolve(dictation.preferences.object(RecordingLimits::preferenceKey),
                                  dictation.preferences.storedBool(RecordingLimits::legacyKey).value_or(false));
}

int CaptureController::captureLimit() const {
  if (hooks.captureLimit) return hooks.captureLimit();
  if (dictation.checks.calibrationActive) return 30;
  if (longDictation) return rawValue(recordingLimit());
  const std::string profile = dictation.services.asrProfile ? dictation.services.asrProfile() : "";
  if (profile == "flex-mixed" || profile == "core-native") return 30;
  const std::string worker = dictation.paths.worker();
  const std::string bridge = "worker_bridge.py";
  if (worker.size() >= bridge.size() && worker.compare(worker.size() - bridge.size(), bridge.size(), bridge) == 0) {
    return 30;
  }
  return 120;
}

void CaptureController::recordingTick() {
  const int limit = captureLimit();
  const auto label = recordingTimerLabel(dictation.take.seconds, limit);
  if (hooks.indicatorTimer) {
    hooks.indicatorTimer(label ? std::optional<std::string>(label->first) : std::nullopt, label && label->second);
  }
  const auto shortcut = dictation.primaryShortcut();
  std::string detail;
  if (label && label->second) {
    if (!limitWarned) {
      limitWarned = true;
      dictation.diag.log(DiagnosticLevel::info, "recording", "limit-warning",
                         {{"id", DiagnosticValue::s(requestID())},
                          {"left_s", DiagnosticValue::i(limit - dictation.take.seconds)}});
    }
    detail = "1 min left · " + shortcut.tapPhraseLower();
  } else {
    detail = shortcut.tapPhrase();
  }
  detail += " to stop and type";
  if (recordingNotice) {
    dictation.refresh(recordingNotice->first, detail, StatusTone::problem);
  } else {
    dictation.refresh("Listening…", detail, StatusTone::busy);
  }
  if (auto* writer = dynamic_cast<LongCaptureWriter*>(captureWriter.get())) writer->syncHeader();
  if (hooks.progressiveTick) hooks.progressiveTick();
}

// ---- A take's capture ----

InputResolution CaptureController::startTakeCapture(const std::filesystem::path& folder, bool longTake) {
  {
    std::lock_guard guard(levelLock);
    meter.reset();
    peakLevel = 0;
  }
  limitWarned = false;
  recordingNotice.reset();
  deadInput = {};
  engineWatch = {};
  deadThisTake.clear();
  takeDeadInput = false;
  takeDeviceName.reset();
  recordingDeviceName.reset();
  inputSwitches = 0;
  captureStarting = false;
  captureStartToken += 1;
  inputDebounce.reset();
  longDictation = longTake;
  directory = folder;
  audioURL = folder / (longTake ? "audio.wav" : "audio.caf");

  const InputResolution resolution = prepareTakeInput();
  AudioFormat format;
  std::shared_ptr<HALInputCapture> unit;
  std::shared_ptr<AudioEngine> tapEngine;
  if (!resolution.uid.empty()) {
    const auto id = MicrophoneChoice::requireDevice(resolution.uid);
    unit = HALInputCapture::open(id);
    if (!unit) throw Dictation::failure("Selected microphone has no audio input");
    format = unit->format();
    capturedDeviceID = id;
  } else {
    tapEngine = std::make_shared<AudioEngine>();
    auto safe = safeTapFormat(*tapEngine);
    if (!safe) throw Dictation::failure("Selected microphone has no audio input");
    format = *safe;
    capturedDeviceID = MicrophoneChoice::defaultInputID();
  }
  if (longTake) {
    captureWriter = std::make_shared<LongCaptureWriter>(*audioURL, format);
  } else {
    captureWriter = std::make_shared<CaptureWriter>(*audioURL, format);
  }
  recordingSampleRate = longTake ? 16000 : format.sampleRate;
  dictation.take.generation = Uuid::random();
  dictation.take.seconds = 0;
  dictation.take.writingFailed = false;
  dictation.take.recordingStartedAt = now();
  dictation.take.lastOutcome = "recording";
  dictation.setRecording(true);
  resetCaptureSegment();
  auto tap = captureTap(captureWriter, dictation.take.generation);
  if (unit) {
    halCapture = unit;
    unit->start(std::move(tap));
  } else {
    engine = tapEngine;
    watchEngine(*engine);
    engine->installTap(0, 1024, format, std::move(tap));
    engine->prepare();
    if (!engine->start()) {
      engine->removeTap(0);
      dictation.setRecording(false);
      throw Dictation::failure("Selected microphone has no audio input");
    }
  }
  recordingDeviceName = resolution.name ? resolution.name : inputDeviceName(resolution.uid);
  takeDeviceName = recordingDeviceName;

  std::weak_ptr<bool> alive = alive_;
  auto& loop = RunLoop::main();
  takeTimer = loop.scheduleRepeating(1.0, [this, alive] {
    if (!alive.lock() || !dictation.recording()) return;
    dictation.take.seconds = std::max(0, int(std::floor(now() - dictation.take.recordingStartedAt)));
    if (dictation.take.seconds < captureLimit()) {
      recordingTick();
      return;
    }
    dictation.diag.log(DiagnosticLevel::info, "recording", "limit-reached",
                       {{"id", DiagnosticValue::s(requestID())}, {"seconds", DiagnosticValue::i(dictation.take.seconds)}});
    if (hooks.stopTake) {
      hooks.stopTake();
    } else {
      endTakeLocally();
    }
  });
  deadInputTimer = loop.scheduleRepeating(0.25, [this, alive] {
    if (alive.lock()) deadInputTick();
  });
  return resolution;
}

FinishedCapture CaptureController::finishTakeCapture() {
  takeTimer.invalidate();
  deadInputTimer.invalidate();
  stopCaptureUnits();
  engine.reset();
  FinishedCapture result;
  result.audioURL = audioURL;
  if (captureWriter) {
    auto finished = captureWriter->finish();
    if (finished) {
      result.frames = *finished;
    } else {
      result.error = finished.error();
    }
  }
  captureWriter.reset();
  const auto device = takeDeviceName ? takeDeviceName : recordingDeviceName;
  if (device) {
    if (auto avoided = silentInputs.record(*device, takeDeadInput)) {
      dictation.diag.log(DiagnosticLevel::info, "recording", "silent-input-avoided",
                         {{"device", DiagnosticValue::s(DiagnosticsLog::deviceLabel(*avoided))}});
    }
  }
  inputDebounce.reset();
  captureStarting = false;
  captureStartToken += 1;
  deadThisTake.clear();
  recordingNotice.reset();
  return result;
}

void CaptureController::watchEngine(AudioEngine& takeEngine) {
  std::weak_ptr<bool> alive = alive_;
  takeEngine.addConfigurationObserver([this, alive] {
    RunLoop::main().async([this, alive] {
      if (alive.lock()) inputChanged(InputSignal::config);
    });
  });
}

void CaptureController::endTakeLocally() {
  finishTakeCapture();
  dictation.setRecording(false);
  dictation.take.generation = Uuid::random();
}

void CaptureController::interrupt(const std::string& reason) {
  if (hooks.interruptSession) {
    hooks.interruptSession(reason);
    return;
  }
  endTakeLocally();
  dictation.take.lastOutcome = "session-interrupted";
  dictation.refresh(reason, "", StatusTone::problem);
}

// ---- Devices and the microphone choice ----

std::string CaptureController::microphoneUID() const {
  return dictation.preferences.stringForKey("microphoneUID").value_or("");
}

std::string CaptureController::microphoneName() const {
  if (microphoneUID().empty()) return "System default";
  return dictation.chosenMicrophoneName();
}

bool CaptureController::builtInOverBluetooth() const {
  return dictation.preferences.storedBool("builtInMicWithBluetooth").value_or(true);
}

void CaptureController::rememberMicrophoneName(const std::string& uid, const std::string& name) {
  if (uid.empty()) {
    dictation.preferences.remove("microphoneName");
    return;
  }
  dictation.devices.microphoneNames[uid] = name;
  dictation.preferences.set("microphoneName", Json(name));
}

bool CaptureController::avoids(const InputDevice& device) const {
  return deadThisTake.count(device.id) > 0 || silentInputs.avoids(device.name);
}

InputResolution CaptureController::resolveInput(const std::optional<std::vector<InputDevice>>& devices,
                                                std::optional<std::uint32_t> defaultID) const {
  std::vector<InputDevice> list;
  if (devices) {
    list = *devices;
  } else {
    list = MicrophoneChoice::inputDevices();
    defaultID = MicrophoneChoice::defaultInputID();
  }
  return InputResolution::resolve(microphoneUID(), list, defaultID, builtInOverBluetooth(),
                                  [this](const InputDevice& d) { return avoids(d); });
}

InputResolution CaptureController::prepareTakeInput(const std::optional<std::vector<InputDevice>>& devices,
                                                    std::optional<std::uint32_t> defaultID) {
  std::optional<InputResolution> result;
  if (!devices && microphoneUID().empty() && !silentInputs.avoided && deadThisTake.empty()) {
    const auto id = MicrophoneChoice::defaultInputID();
    const auto transport = id ? MicrophoneChoice::transportType(*id) : std::nullopt;
    if (!builtInOverBluetooth() || !id || !MicrophoneChoice::isBluetooth(transport)) {
      result = InputResolution{"", id, std::nullopt, InputResolution::Source::systemDefault, false};
    }
  }
  if (!result) result = resolveInput(devices, defaultID);
  captureUID = result->uid;
  return *result;
}

bool CaptureController::microphoneRuleInEffect(const std::optional<std::vector<InputDevice>>& devices,
                                               std::optional<std::uint32_t> defaultID) const {
  if (!devices && dictation.isPreview()) return false;
  return resolveInput(devices, defaultID).source == InputResolution::Source::builtInOverBluetooth;
}

// ---- Wiring ----

void installCapture(Dictation& dictation, CaptureController& capture) {
  auto& s = dictation.services;
  s.availableMicrophones = [] {
    std::vector<InputDeviceEntry> entries;
    for (const auto& choice : MicrophoneChoice::available()) entries.push_back({choice.uid, choice.name});
    return entries;
  };
  s.rememberMicrophoneName = [&capture](const std::string& uid, const std::string& name) {
    capture.rememberMicrophoneName(uid, name);
  };
  s.forgetSilentInputs = [&capture] { capture.silentInputs.clear(); };
  s.recordingLimitSeconds = [&capture] { return rawValue(capture.recordingLimit()); };
  s.migrateRecordingLimit = [&dictation] { RecordingLimits::migrate(dictation.preferences); };
  auto blocked = s.settingsBlocked;
  s.settingsBlocked = [&capture, blocked] {
    return capture.microphoneTestActive() || (blocked && blocked());
  };
}

}  // namespace tavrin
