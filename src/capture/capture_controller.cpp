/*
 * Records a take from the chosen microphone into a file, meters its level and ends it at the time
 * limit. startTakeCapture settles the input, makes the writer and starts a HAL unit or the engine,
 * whose tap appends buffers and sends write errors to the main loop. Two timers then drive the
 * limit, the status and the dead-input check until finishTakeCapture stops the units and closes
 * the file. Levels are shared with the tap under levelLock_. Several unset hooks have a local
 * fallback, such as ending the take here.
 */
#include "capture/capture_controller.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "capture/input_devices.h"

namespace tavrin {

using namespace platform;

CaptureController::CaptureController(Context context, CaptureHooks hooks)
    : context_(context), hooks_(std::move(hooks)) {}

// Work already queued on the main loop may still run after this, so alive_ turns false and the
// weak pointers to it then expire. The capture units are stopped here because their taps use this
// object directly for the level meter.
CaptureController::~CaptureController() {
  *alive_ = false;
  takeTimer_.invalidate();
  deadInputTimer_.invalidate();
  if (inputListener_) inputListener_->removeAll();
  stopCaptureUnits();
}

// ---- Capture units ----

bool CaptureController::captureRunning() const {
  if (halCapture_) return halCapture_->isRunning();
  if (engine_) return engine_->isRunning();
  return false;
}

// The engine is stopped but kept, and finishTakeCapture drops it afterwards; the HAL unit is
// released at once. With neither present nothing happens, so the destructor can call this after a
// take has ended.
void CaptureController::stopCaptureUnits() {
  if (engine_) {
    engine_->stop();
    engine_->removeTap(0);
  }
  if (halCapture_) halCapture_->stop();
  halCapture_.reset();
}

// ---- Tap ----

CaptureTap CaptureController::captureTap(std::shared_ptr<CaptureSink> writer, const TakeId& generation) {
  // The tap owns a share of the writer, so the writer lives as long as the tap even after
  // captureWriter_ is reset. The generation it carries lets writeFailed ignore an error from a
  // take that is no longer current.
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, writer = std::move(writer), generation](const AudioBuffer& buffer, AudioTime) {
    if (auto appended = writer->append(buffer); !appended) {
      RunLoop::main().async([this, alive, generation, error = appended.error()] {
        if (alive.lock() && *alive.lock()) writeFailed(generation, error);
      });
    }
    // The writer has already been offered the buffer; without float data only the metering is
    // skipped.
    if (!buffer.hasFloatData()) return;
    const auto& format = buffer.format();
    const std::uint32_t channels = format.channelCount;
    const std::uint32_t frames = buffer.frameLength();
    std::lock_guard guard(levelLock_);
    // Counts audio delivered, not time passed: 1024 frames at 48000 Hz add about 0.021 s. A zero
    // rate adds nothing, which avoids a division by zero.
    if (format.sampleRate > 0) levels_.segmentSeconds += double(frames) / format.sampleRate;
    const double uptime = context_.clock.now();
    // Each frame is reduced across its channels to a sum of squares, the largest magnitude and
    // that sample with its sign. Samples of -0.5 and 0.25 give 0.3125, 0.5 and -0.5; at equal
    // magnitudes the first channel wins.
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
      levels_.meter.appendFrame(sumSquares, peak, int(channels), format.sampleRate, uptime, signedSample);
      levels_.peakLevel = std::max(levels_.peakLevel, peak);
      levels_.segmentPeak = std::max(levels_.segmentPeak, peak);
    }
  };
}

// Sorts a failed append into three cases. A full disk under a long take goes to roomRanOut, a full
// disk under a short take leaves it running with a notice, and other errors try to keep the audio
// and then end the take.
void CaptureController::writeFailed(const TakeId& generation, const platform::Error& error) {
  mainThread_.check("CaptureController");
  if (!current(generation)) return;
  const bool diskFull = isDiskFull(error);
  // A take kept going after its writer failed says so once.
  if (diskFull && writingFailed_) return;
  context_.log.log(DiagnosticLevel::error, "recording", "write-failed",
                   {{"id", DiagnosticValue::s(generation.logID())}, {"error", DiagnosticValue::s(error.message)}});
  // Returning before writingFailed_ is set keeps a long take from being marked as failed while it
  // waits for room.
  if (diskFull && dynamic_cast<LongCaptureWriter*>(captureWriter_.get())) return roomRanOut();
  writingFailed_ = true;
  if (diskFull) {
    // What was written stays, and the user's stop ends the take: a stop
    // tap must never find the take gone and start a new one.
    recordingNotice_ = std::make_pair(std::string(CaptureController::diskFull), std::nullopt);
    return showRecordingStatus();
  }
  // Only claim the recording is saved when keeping it actually worked.
  const KeptRecording kept = hooks_.preserveFailedAudio ? hooks_.preserveFailedAudio() : KeptRecording{};
  if (hooks_.cancelTake) {
    hooks_.cancelTake();
  } else {
    endTakeLocally();
  }
  // The saved recordings panel lists only a recording the store really holds.
  const auto action = kept.saved ? std::optional<std::string>("manageFailedAudio") : std::nullopt;
  showStatus("Recording stopped", kept.hint, StatusTone::problem, action);
}

// The samples wait in memory while the take looks for room; without it the
// take goes on to the user's stop, which keeps what the disk holds.
void CaptureController::roomRanOut() {
  // A hook that returns true has taken over, so no notice is set here.
  if (hooks_.recordingRoomRanOut && hooks_.recordingRoomRanOut()) return;
  recordingNotice_ = std::make_pair(std::string(CaptureController::diskFull), std::nullopt);
  showRecordingStatus();
}

Result<void> CaptureController::moveRecording(const std::filesystem::path& folder) {
  mainThread_.check("CaptureController");
  auto* writer = dynamic_cast<LongCaptureWriter*>(captureWriter_.get());
  if (!writer) return textRulesErrorValue("Only a long recording moves");
  const std::filesystem::path target = folder / "audio.wav";
  if (auto moved = writer->moveTo(target); !moved) return moved;
  // Changed only once the move has succeeded, so a failed move leaves the earlier path in place.
  audioURL_ = target;
  return success();
}

void CaptureController::resetCaptureSegment() {
  {
    // Only the segment's figures return to zero; the meter and peak level run on through the take.
    std::lock_guard guard(levelLock_);
    levels_.segmentSeconds = 0;
    levels_.segmentPeak = 0;
  }
  segmentStartedAt_ = now();
  deadInput_.segmentRestarted();
}

std::optional<std::int64_t> CaptureController::longCaptureFrames() {
  auto* writer = dynamic_cast<LongCaptureWriter*>(captureWriter_.get());
  if (!writer) return std::nullopt;
  return writer->flushedFrameCount();
}

// ---- Limits and the tick ----

RecordingLimit CaptureController::recordingLimit() const {
  const bool supported = context_.paths.supportsMode() && !context_.paths.supportsLegacyProfiles();
  if (!supported) return RecordingLimit::thirtySeconds;
  return RecordingLimits::resolve(context_.preferences.object(RecordingLimits::preferenceKey),
                                  context_.preferences.storedBool(RecordingLimits::legacyKey).value_or(false));
}

// The order decides: an override hook wins, then an active calibration gives 30 seconds, then the
// take's own limit applies. A chosen limit of 120 therefore still gives 30 during calibration.
int CaptureController::captureLimit() const {
  if (hooks_.captureLimit) return hooks_.captureLimit();
  if ((hooks_.calibrationActive && hooks_.calibrationActive())) return 30;
  return takeLimit();
}

int CaptureController::takeLimit() const {
  if (hooks_.captureLimit) return hooks_.captureLimit();
  // Where long dictation is supported the chosen limit holds for every take
  // and between takes, 30 seconds included.
  const bool supported = context_.paths.supportsMode() && !context_.paths.supportsLegacyProfiles();
  if (longDictation_ || supported) return rawValue(recordingLimit());
  // Elsewhere a take is sent whole: 30 s for the engines that take no more,
  // two minutes for the others.
  const std::string profile = hooks_.asrProfile ? hooks_.asrProfile() : "";
  if (profile == "flex-mixed" || profile == "core-native") return 30;
  const std::string worker = context_.paths.worker();
  const std::string bridge = "worker_bridge.py";
  // The size test comes first because the subtraction is unsigned and would wrap for a shorter
  // name. Only the last 16 characters are compared, so a full path ending in the script's name
  // matches too.
  if (worker.size() >= bridge.size() && worker.compare(worker.size() - bridge.size(), bridge.size(), bridge) == 0) {
    return 30;
  }
  return 120;
}

// Called by the take timer while the take is under its limit. The disk-full notice is dropped
// before the status is drawn, so the same tick already shows the take listening again.
void CaptureController::recordingTick() {
  mainThread_.check("CaptureController");
  auto* longWriter = dynamic_cast<LongCaptureWriter*>(captureWriter_.get());
  if (longWriter) longWriter->syncHeader();
  // Room came back: what waited is in the file again.
  if (longWriter && recordingNotice_ && recordingNotice_->first == diskFull && !longWriter->waitingForRoom()) {
    recordingNotice_.reset();
  }
  showRecordingStatus();
  if (hooks_.progressiveTick) hooks_.progressiveTick();
}

void CaptureController::showRecordingStatus() {
  const int limit = captureLimit();
  const auto label = recordingTimerLabel(seconds_, limit);
  if (hooks_.indicatorTimer) {
    hooks_.indicatorTimer(label ? std::optional<std::string>(label->first) : std::nullopt, label && label->second);
  }
  std::string phrase = hooks_.keyPhrase ? hooks_.keyPhrase() : primaryShortcut().tapPhrase();
  std::string detail;
  if (label && label->second) {
    // Keeps the log entry to one per take, though the status repeats the warning on each tick.
    // left_s is the limit less the seconds gone: 300 and 240 give 60.
    if (!limitWarned_) {
      limitWarned_ = true;
      context_.log.log(DiagnosticLevel::info, "recording", "limit-warning",
                         {{"id", DiagnosticValue::s(requestID())},
                          {"left_s", DiagnosticValue::i(limit - seconds_)}});
    }
    // The phrase now follows a middle dot, so a leading T becomes t. The cast is needed because
    // tolower is undefined for negative char values.
    if (!phrase.empty()) phrase[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(phrase[0])));
    detail = "1 min left · " + phrase;
  } else {
    detail = phrase;
  }
  detail += " to stop and type";
  if (recordingNotice_) {
    showStatus(recordingNotice_->first, detail, StatusTone::problem);
  } else {
    showStatus("Listening…", detail, StatusTone::busy);
  }
}

// ---- A take's capture ----

InputResolution CaptureController::startTakeCapture(const std::filesystem::path& folder, const TakeId& take,
                                                    bool longTake) {
  mainThread_.check("CaptureController");
  {
    std::lock_guard guard(levelLock_);
    levels_.meter.reset();
    levels_.peakLevel = 0;
  }
  limitWarned_ = false;
  recordingNotice_.reset();
  deadInput_ = {};
  engineWatch_ = {};
  // Must be empty before prepareTakeInput runs, or a device marked dead in an earlier take would
  // still be passed over.
  deadThisTake_.clear();
  takeDeadInput_ = false;
  takeDeviceName_.reset();
  recordingDeviceName_.reset();
  inputSwitches_ = 0;
  captureStarting_ = false;
  captureStartToken_ += 1;
  inputDebounce_.reset();
  longDictation_ = longTake;
  audioURL_ = folder / (longTake ? "audio.wav" : "audio.caf");

  InputResolution resolution = prepareTakeInput();
  std::optional<AudioFormat> format;
  std::shared_ptr<HALInputCapture> unit;
  std::shared_ptr<AudioEngine> tapEngine;
  if (!captureUID_.empty()) {
    // A device that cannot be looked up or opened is not a failed start: the
    // take falls back to the engine on the system default input.
    try {
      const auto id = MicrophoneChoice::requireDevice(captureUID_);
      unit = HALInputCapture::open(id);
      // If open gives no unit without throwing, captureUID_ stays set and format stays empty. The
      // engine is then not tried below, and the take goes to the format wait.
      if (unit) format = unit->format();
      capturedDeviceID_ = id;
    } catch (const std::exception&) {
      unit.reset();
      captureUID_.clear();
      resolution.uid.clear();
    }
  }
  if (captureUID_.empty()) {
    tapEngine = std::make_shared<AudioEngine>();
    format = safeTapFormat(*tapEngine);
    capturedDeviceID_ = MicrophoneChoice::defaultInputID();
    // The start fails here only with no format, no default input and no listed device. If a device
    // is present, the take goes on and waits for a format.
    if (!format && !capturedDeviceID_ && MicrophoneChoice::available().empty()) {
      throw makeError(kDictationErrorDomain, MicrophoneChoice::serviceRunning() ? noMicrophone : noSoundServer);
    }
  }
  tapChannels_ = format ? format->channelCount : 0;
  // Without a tap format yet the take records nothing until the format wait
  // below finds one; the restart then makes the writer.
  if (format && longTake) {
    captureWriter_ = std::make_shared<LongCaptureWriter>(*audioURL_, *format);
  } else if (format) {
    captureWriter_ = std::make_shared<CaptureWriter>(*audioURL_, *format);
  }
  // A long take counts at 16000 Hz whatever the device delivers, so 48000 Hz input still gives
  // 16000. A short take uses the device's rate, or 0 while none is known.
  recordingSampleRate_ = longTake ? 16000 : (format ? format->sampleRate : 0);
  // The take's identity, clock and recording flag are set before a unit starts, so a write error
  // from the very first buffer is matched against this take and not the previous one.
  take_ = take;
  seconds_ = 0;
  writingFailed_ = false;
  recordingStartedAt_ = now();
  setRecording(true);
  resetCaptureSegment();
  if (format && unit) {
    halCapture_ = unit;
    halCapture_->start(captureTap(captureWriter_, take_));
  } else if (format) {
    engine_ = tapEngine;
    watchEngine(*engine_);
    engine_->installTap(0, 1024, *format, captureTap(captureWriter_, take_));
    engine_->prepare();
    if (!engine_->start()) {
      // The tap and the recording flag are undone before the throw, because the timers that could
      // end this take have not been started yet.
      engine_->removeTap(0);
      setRecording(false);
      throw makeError(kDictationErrorDomain, "Selected microphone has no audio input");
    }
  }
  recordingDeviceName_ = resolution.name ? resolution.name : inputDeviceName(resolution.uid);
  takeDeviceName_ = recordingDeviceName_;

  std::weak_ptr<bool> alive = alive_;
  auto& loop = RunLoop::main();
  takeTimer_ = loop.scheduleRepeating(1.0, [this, alive] {
    if (!alive.lock() || !recording_) return;
    // Taken from the clock and not by counting ticks, so a late tick corrects itself: 3.7 s gives
    // 3, and a negative difference gives 0. With a limit of 30, the first tick at 30 or later ends
    // the take.
    seconds_ = std::max(0, int(std::floor(now() - recordingStartedAt_)));
    if (seconds_ < captureLimit()) {
      recordingTick();
      return;
    }
    context_.log.log(DiagnosticLevel::info, "recording", "limit",
                       {{"id", DiagnosticValue::s(requestID())}, {"limit_s", DiagnosticValue::i(captureLimit())}});
    if (hooks_.stopTake) {
      hooks_.stopTake();
    } else {
      endTakeLocally();
    }
  });
  deadInputTimer_ = loop.scheduleRepeating(0.25, [this, alive] {
    if (alive.lock()) deadInputTick();
  });
  if (!format) waitForTapFormat();
  return resolution;
}

// Timers and units stop before the writer finishes, so that ticks and buffers do not meet a closed
// file. Without a writer, as when no format ever came, frames and error keep their defaults.
FinishedCapture CaptureController::finishTakeCapture() {
  mainThread_.check("CaptureController");
  takeTimer_.invalidate();
  deadInputTimer_.invalidate();
  stopCaptureUnits();
  engine_.reset();
  FinishedCapture result;
  result.audioURL = audioURL_;
  result.writingFailed = writingFailed_;
  // Set directly, so recordingChanged does not fire here. The caller announces the end, as
  // endTakeLocally does through setRecording.
  recording_ = false;
  if (captureWriter_) {
    auto finished = captureWriter_->finish();
    if (finished) {
      result.frames = *finished;
    } else {
      result.error = finished.error();
      auto longWriter = std::dynamic_pointer_cast<LongCaptureWriter>(captureWriter_);
      // A long writer still waiting for room goes to the caller, and this shared pointer keeps it
      // alive past the reset below.
      if (longWriter && longWriter->waitingForRoom()) result.waitingForRoom = std::move(longWriter);
    }
  }
  captureWriter_.reset();
  const auto device = takeDeviceName_ ? takeDeviceName_ : recordingDeviceName_;
  if (device) {
    // Runs for takes with a known device name, silent or not, so that silentInputs_ can judge
    // repeated silence across takes.
    if (auto avoided = silentInputs_.record(*device, takeDeadInput_)) {
      context_.log.log(DiagnosticLevel::warn, "recording", "input-avoid-next",
                       {{"id", DiagnosticValue::s(requestID())},
                        {"device", DiagnosticValue::s(DiagnosticsLog::deviceLabel(*avoided))},
                        {"reason", DiagnosticValue::s("repeated-silence")}});
    }
  }
  inputDebounce_.reset();
  captureStarting_ = false;
  captureStartToken_ += 1;
  deadThisTake_.clear();
  recordingNotice_.reset();
  return result;
}

// Lets restartCapture bring in a take that began without a format. The generation is copied, so a
// failure arriving after this take has ended cannot interrupt the next one.
void CaptureController::waitForTapFormat() {
  context_.log.log(DiagnosticLevel::info, "recording", "format-wait",
                   {{"id", DiagnosticValue::s(requestID())}, {"attempt", DiagnosticValue::i(1)}});
  std::weak_ptr<bool> alive = alive_;
  const TakeId generation = take_;
  restartCapture([this, alive, generation](Result<AudioFormat> outcome) {
    if (outcome.ok() || !alive.lock() || !current(generation)) return;
    interrupt("Couldn't use the microphone");
  });
}

void CaptureController::logAvoidedInput(const InputResolution& resolution) const {
  if (resolution.source != InputResolution::Source::avoided || !silentInputs_.avoided) return;
  context_.log.log(DiagnosticLevel::info, "recording", "input-avoided",
                   {{"id", DiagnosticValue::s(requestID())},
                    {"device", DiagnosticValue::s(DiagnosticsLog::deviceLabel(*silentInputs_.avoided))},
                    {"reason", DiagnosticValue::s("repeated-silence")}});
}

// The observer only posts to the main loop and the alive test runs there, since the controller may
// be destroyed between the change and its handling.
void CaptureController::watchEngine(AudioEngine& takeEngine) {
  std::weak_ptr<bool> alive = alive_;
  takeEngine.addConfigurationObserver([this, alive] {
    RunLoop::main().async([this, alive] {
      if (alive.lock()) inputChanged(InputSignal::config);
    });
  });
}

// Belongs after finishTakeCapture, which still reads the device name and the dead-input flag.
// Cleared earlier, a silent take would be recorded as one with sound.
void CaptureController::endTakeInput() {
  captureUID_.clear();
  capturedDeviceID_.reset();
  takeDeviceName_.reset();
  takeDeadInput_ = false;
}

float CaptureController::peakLevel() const {
  std::lock_guard guard(levelLock_);
  return levels_.peakLevel;
}

// Clears the meter but not the peak, so the value returned is the highest level since the take
// began.
float CaptureController::resetMeter() {
  std::lock_guard guard(levelLock_);
  levels_.meter.reset();
  return levels_.peakLevel;
}

void CaptureController::setRecording(bool recording) {
  recording_ = recording;
  if (hooks_.recordingChanged) hooks_.recordingChanged(recording);
}

void CaptureController::showStatus(const std::string& headline, const std::string& hint, StatusTone tone,
                                   const std::optional<std::string>& action) const {
  if (hooks_.showStatus) hooks_.showStatus(headline, hint, tone, action);
}

ShortcutSpec CaptureController::primaryShortcut() const {
  return hooks_.primaryShortcut ? hooks_.primaryShortcut() : ShortcutSpec{};
}

void CaptureController::endTakeLocally() {
  finishTakeCapture();
  setRecording(false);
}

// A set hook takes over the whole ending, and nothing is stopped or shown here. Without it the
// reason is shown last, so a status set by recordingChanged cannot cover it.
void CaptureController::interrupt(const std::string& reason) {
  if (hooks_.interruptSession) {
    hooks_.interruptSession(reason);
    return;
  }
  endTakeLocally();
  showStatus(reason, "", StatusTone::problem);
}

// ---- Devices and the microphone choice ----

std::string CaptureController::microphoneUID() const {
  return context_.preferences.stringForKey("microphoneUID").value_or("");
}

std::string CaptureController::microphoneName() const {
  if (microphoneUID().empty()) return "System default";
  return hooks_.chosenMicrophoneName ? hooks_.chosenMicrophoneName() : "Selected microphone";
}

bool CaptureController::builtInOverBluetooth() const {
  return context_.preferences.storedBool("builtInMicWithBluetooth").value_or(true);
}

void CaptureController::rememberMicrophoneName(const std::string& uid, const std::string& name) {
  // An empty uid stands for the system default, which has no device name to keep.
  if (uid.empty()) {
    context_.preferences.remove("microphoneName");
    return;
  }
  if (hooks_.nameSeen) hooks_.nameSeen(uid, name);
  context_.preferences.set("microphoneName", Json(name));
}

// Two memories count: ids marked dead in this take, which finishTakeCapture clears, and names that
// silentInputs_ carries over into later takes.
bool CaptureController::avoids(const InputDevice& device) const {
  return deadThisTake_.count(device.id) > 0 || silentInputs_.avoids(device.name);
}

// A list passed in is used with the default id passed beside it. Without a list both are read from
// the system and the caller's defaultID is replaced, so the two belong together.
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
  // Skips listing the devices when the system default is chosen, nothing is avoided and the
  // built-in rule cannot apply. A wired default takes this short way; a Bluetooth default with the
  // rule on goes through resolveInput.
  if (!devices && microphoneUID().empty() && !silentInputs_.avoided && deadThisTake_.empty()) {
    const auto id = MicrophoneChoice::defaultInputID();
    const auto transport = id ? MicrophoneChoice::transportType(*id) : std::nullopt;
    if (!builtInOverBluetooth() || !id || !MicrophoneChoice::isBluetooth(transport)) {
      result = InputResolution{"", id, std::nullopt, InputResolution::Source::systemDefault, false};
    }
  }
  if (!result) result = resolveInput(devices, defaultID);
  // An empty uid makes startTakeCapture use the engine on the system default instead of opening a
  // HAL unit.
  captureUID_ = result->uid;
  return *result;
}

bool CaptureController::microphoneRuleInEffect(const std::optional<std::vector<InputDevice>>& devices,
                                               std::optional<std::uint32_t> defaultID) const {
  // A preview answers false without looking at the real devices, but with a list passed in the
  // rule is worked out there too.
  if (!devices && context_.preview) return false;
  return resolveInput(devices, defaultID).source == InputResolution::Source::builtInOverBluetooth;
}

}  // namespace tavrin
