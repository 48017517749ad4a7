// The watches, device-change handling, capture restart and input switching of
// CaptureController. Main thread only; restarts continue from the main queue
// and check the take id and their token at every step.
#include <sys/stat.h>

#include "capture/capture_controller.h"
#include "capture/input_devices.h"

namespace tavrin {

using namespace platform;

namespace {
DiagnosticFields withSource(DiagnosticFields fields, const InputResolution& r) {
  for (auto& f : InputResolution::inputSourceField(r)) fields.push_back(std::move(f));
  return fields;
}
std::string labelOf(const std::optional<std::string>& name) {
  return DiagnosticsLog::deviceLabel(name ? *name : "unknown");
}
}  // namespace

// ---- Watch tick ----

void CaptureController::deadInputTick() {
  // A tick expires a timed notice, then checks that the engine still runs, and only then judges
  // the level, so a stopped engine is not taken for a silent microphone.
  if (!dictation.recording()) return;
  const double t = now();
  // A notice without an end time is left alone here, as with the dead-input warnings below.
  if (recordingNotice && recordingNotice->second && t >= *recordingNotice->second) {
    recordingNotice.reset();
    recordingTick();
  }
  const bool busy = captureStarting || inputDebounce.pending();
  const bool running = captureRunning();
  // The watch sees busy ticks as well, but its answer is dropped on them: the start or the waiting
  // change settles the input by itself.
  const auto action = engineWatch.check(true, running, busy, t);
  if (busy) return;
  if (action == EngineWatch::Action::restart) {
    dictation.diag.log(DiagnosticLevel::warn, "recording", "engine-stopped",
                       {{"id", DiagnosticValue::s(requestID())}, {"action", DiagnosticValue::s("restart")},
                        {"attempt", DiagnosticValue::i(engineWatch.restarts)}});
    // This takes the usual debounced path. While the engine is down, InputSwitchPolicy::decide
    // does not keep even the same device, so the capture is rebuilt or the switch limit ends it.
    inputChanged(InputSignal::engine);
    return;
  }
  if (action == EngineWatch::Action::giveUp) {
    dictation.diag.log(DiagnosticLevel::warn, "recording", "engine-stopped",
                       {{"id", DiagnosticValue::s(requestID())}, {"action", DiagnosticValue::s("stop")},
                        {"attempt", DiagnosticValue::i(engineWatch.restarts)}});
    interrupt("Couldn't use the microphone");
    return;
  }
  double seconds = 0;
  float peak = 0;
  {
    // Both values are copied under one lock; the device queries below then run without holding it.
    std::lock_guard guard(levelLock);
    seconds = segmentSeconds;
    peak = segmentPeak;
  }
  const double wall = t - segmentStartedAt;
  bool fallbackPossible = false;
  if (deadInput.needsDecision(seconds, wall, peak) && !deadInput.fallbackUsed && capturedDeviceID) {
    const auto devices = MicrophoneChoice::inputDevices();
    const auto defaultID = MicrophoneChoice::defaultInputID();
    const auto captured = *capturedDeviceID;
    const auto r = InputResolution::resolve(microphoneUID(), devices, defaultID, builtInOverBluetooth(),
                                            [this, captured](const InputDevice& d) {
                                              // Inputs found dead in this take, the one in use and
                                              // those silentInputs avoids are ruled out. A
                                              // resolution that still comes back to the captured
                                              // device is no fallback, hence the comparison below.
                                              return deadThisTake.count(d.id) > 0 || d.id == captured ||
                                                     silentInputs.avoids(d.name);
                                            });
    fallbackPossible = r.deviceID && *r.deviceID != captured;
  }
  std::optional<std::string> name = recordingDeviceName;
  if (!name) name = inputDeviceName(captureUID);
  switch (deadInput.check(seconds, wall, peak, fallbackPossible)) {
    case DeadInputWatch::Action::recovered:
      dictation.diag.log(DiagnosticLevel::info, "recording", "input-recovered",
                         {{"id", DiagnosticValue::s(requestID())}, {"after_s", DiagnosticValue::d(wall)}});
      recordingNotice.reset();
      recordingTick();
      break;
    case DeadInputWatch::Action::fallback:
      takeDeadInput = true;
      // Recorded before the change is requested: after the switch, switchCapture looks here to
      // tell whether the take is on a dead device after all.
      if (capturedDeviceID) deadThisTake.insert(*capturedDeviceID);
      dictation.diag.log(DiagnosticLevel::warn, "recording", "dead-input",
                         {{"id", DiagnosticValue::s(requestID())}, {"device", DiagnosticValue::s(labelOf(name))},
                          {"after_s", DiagnosticValue::d(wall)}, {"action", DiagnosticValue::s("fallback")}});
      inputChanged(InputSignal::dead);
      break;
    case DeadInputWatch::Action::warn:
      takeDeadInput = true;
      dictation.diag.log(DiagnosticLevel::warn, "recording", "dead-input",
                         {{"id", DiagnosticValue::s(requestID())}, {"device", DiagnosticValue::s(labelOf(name))},
                          {"after_s", DiagnosticValue::d(wall)}, {"action", DiagnosticValue::s("warn")}});
      recordingNotice = std::make_pair(DeadInputWatch::warningNotice(name), std::nullopt);
      recordingTick();
      break;
    case DeadInputWatch::Action::none:
      break;
  }
}

// ---- Device changes ----

int CaptureController::installInputListener() {
  if (!inputListener) inputListener = std::make_unique<SystemInputListener>();
  std::weak_ptr<bool> alive = alive_;
  const int count = inputListener->install([this, alive](InputSignal signal) {
    if (alive.lock()) systemInputChanged(signal);
  });
  dictation.diag.log(count == 2 ? DiagnosticLevel::info : DiagnosticLevel::warn, "recording", "input-listeners",
                     {{"installed", DiagnosticValue::i(count)}});
  return count;
}

void CaptureController::systemInputChanged(InputSignal signal) {
  // During a take a signal leads to a debounced re-evaluation; otherwise it refreshes the settings
  // if their window exists.
  if (dictation.recording()) {
    inputChanged(signal);
    return;
  }
  if (dictation.services.syncSettings && dictation.services.settingsWindowExists &&
      dictation.services.settingsWindowExists()) {
    dictation.services.syncSettings();
  }
}

// Signals can come in bursts, so a signal only takes a token here and the decision waits for
// InputChangeDebounce::delay. If fire accepts the token, it returns the reason and the coalesced
// count.
void CaptureController::inputChanged(InputSignal signal) {
  if (!dictation.recording()) return;
  const int token = inputDebounce.signal(signal);
  const Uuid generation = dictation.take.generation;
  std::weak_ptr<bool> alive = alive_;
  RunLoop::main().asyncAfter(InputChangeDebounce::delay, [this, alive, token, generation] {
    // alive is tested first because the other tests read members. The generation keeps a block
    // left from an earlier take from acting on the next.
    if (!alive.lock() || dictation.take.generation != generation) return;
    auto fired = inputDebounce.fire(token);
    if (!fired || !dictation.recording()) return;
    reevaluateInput(fired->first, fired->second);
  });
}

// Resolves the input the take should use now and keeps the present one, gives up or hands
// candidates to switchCapture. Devices and default ID are read once, so target and candidates come
// from the same snapshot.
void CaptureController::reevaluateInput(InputSignal reason, int coalesced) {
  const auto devices = MicrophoneChoice::inputDevices();
  const auto defaultID = MicrophoneChoice::defaultInputID();
  const auto target = resolveInput(devices, defaultID);
  const bool running = captureRunning();
  // During a start captureUID already names the input being opened, while capturedDeviceID may
  // still be the previous one. If "usb" is starting and resolves again as the target, the policy
  // lets that start finish.
  const std::optional<std::string> startingUID = captureStarting ? std::optional(captureUID) : std::nullopt;
  const auto decision =
      InputSwitchPolicy::decide(target, capturedDeviceID, captureUID, running, startingUID, inputSwitches);
  dictation.diag.log(decision == InputSwitchPolicy::Decision::tooMany ? DiagnosticLevel::warn : DiagnosticLevel::info,
                     "recording", "input-change",
                     withSource({{"id", DiagnosticValue::s(requestID())},
                                 {"reason", DiagnosticValue::s(rawValue(reason))},
                                 {"coalesced", DiagnosticValue::i(coalesced)},
                                 {"action", DiagnosticValue::s(InputSwitchPolicy::actionName(decision))},
                                 {"device", DiagnosticValue::s(labelOf(target.name))},
                                 {"source", DiagnosticValue::s(InputResolution::rawValue(target.source))}},
                                target));
  if (decision == InputSwitchPolicy::Decision::keep) return;
  if (decision == InputSwitchPolicy::Decision::tooMany) {
    interrupt("Couldn't use the microphone");
    return;
  }
  // Counted before the attempt, so a failed switch also uses up one of the 8; three candidates
  // tried in one go count once.
  inputSwitches += 1;
  switchCapture(InputResolution::candidates(target, microphoneUID(), devices, defaultID, builtInOverBluetooth()),
                reason);
}

void CaptureController::switchCapture(const std::vector<InputResolution>& candidates, InputSignal reason) {
  const Uuid generation = dictation.take.generation;
  std::weak_ptr<bool> alive = alive_;
  // The callbacks below can run later, so they ask this first: the controller must exist, the take
  // be the same and recording still be on.
  auto current = [this, alive, generation] {
    return alive.lock() && dictation.take.generation == generation && dictation.recording();
  };
  if (candidates.empty()) {
    if (current()) interrupt("Couldn't use the microphone");
    return;
  }
  CaptureCandidates::run<InputResolution>(
      candidates,
      [this, current](const InputResolution& candidate, std::function<void(Result<double>)> report) {
        // Returning without calling report ends the chain: no further candidate is tried and the
        // final callback does not run.
        if (!current()) return;
        // Set before the restart because restartCapture opens the input captureUID names.
        captureUID = candidate.uid;
        restartCapture([report](Result<AudioFormat> outcome) {
          if (outcome.ok()) {
            report(outcome->sampleRate);
          } else {
            report(outcome.error());
          }
        });
      },
      [this, current, candidates](int index, const Error& error) {
        if (!current()) return;
        dictation.diag.log(DiagnosticLevel::warn, "recording", "input-switch-failed",
                           {{"id", DiagnosticValue::s(requestID())}, {"candidate", DiagnosticValue::i(index + 1)},
                            {"device", DiagnosticValue::s(labelOf(candidates[std::size_t(index)].name))},
                            {"error", DiagnosticValue::s(error.message)}});
      },
      [this, current, candidates, reason](std::optional<int> index, std::optional<double> rate) {
        if (!current()) return;
        if (!index) {
          interrupt("Couldn't use the microphone");
          return;
        }
        const auto& candidate = candidates[std::size_t(*index)];
        const auto name = candidate.name ? candidate.name : inputDeviceName(candidate.uid);
        // applyRestartValue has set capturedDeviceID by now, so this asks about the new device,
        // not the one left.
        const bool onDead = capturedDeviceID && deadThisTake.count(*capturedDeviceID) > 0;
        recordingDeviceName = name;
        dictation.diag.log(
            DiagnosticLevel::info, "recording", "input-switched",
            withSource({{"id", DiagnosticValue::s(requestID())},
                        {"reason", DiagnosticValue::s(rawValue(reason))},
                        {"candidate", DiagnosticValue::i(*index + 1)},
                        {"device", DiagnosticValue::s(labelOf(name))},
                        {"source", DiagnosticValue::s(candidate.uid.empty()
                                                          ? std::string("default")
                                                          : InputResolution::rawValue(candidate.source))},
                        {"sample_rate", DiagnosticValue::d(rate.value_or(0))},
                        {"switches", DiagnosticValue::i(inputSwitches)}},
                       candidate));
        // The move can land on an input already found dead. The watch is then told that the
        // fallback failed, and the warning is shown with no end time.
        if (onDead) {
          deadInput.fallbackFailed();
          recordingNotice = std::make_pair(*InputSwitchPolicy::notice(true, name), std::nullopt);
          recordingTick();
        }
      });
}

// ---- Capture restart ----

void CaptureController::reportRestartFailure(const Error& error,
                                             const std::function<void(Result<AudioFormat>)>& completion) {
  // Cleared before completion runs, because completion may start the next candidate at once, and
  // that sets the flag again.
  captureStarting = false;
  dictation.diag.log(DiagnosticLevel::warn, "recording", "restart-failed",
                     {{"id", DiagnosticValue::s(requestID())}, {"error", DiagnosticValue::s(error.message)}});
  completion(error);
}

namespace {
// What a successful try hands on; unit shares ownership with engine or halCapture.
struct RestartValue {
  CaptureUnit unit;
  AudioFormat format;
  std::optional<std::uint32_t> deviceID;
};
}  // namespace

void CaptureController::restartCapture(std::function<void(Result<AudioFormat>)> completion) {
  // Stops the current source, opens the one captureUID names with retries, and passes it to
  // applyRestartValue. completion gets the format or an error, but is not called for an overtaken
  // restart.
  if (!dictation.recording() || !audioURL) {
    completion(Dictation::failure("No recording to restart").asError());
    return;
  }
  stopCaptureUnits();
  const int token = ++captureStartToken;
  const Uuid generation = dictation.take.generation;
  captureStarting = true;
  std::weak_ptr<bool> alive = alive_;
  auto overtaken = [this, alive, token, generation] {
    return !alive.lock() || captureStartToken != token || dictation.take.generation != generation ||
           !dictation.recording();
  };
  // The first try runs within this call. Six tries have five pauses between them, so the planned
  // delay is at most 5 x 0.15 = 0.75 s.
  FormatWait::run<RestartValue>(
      FormatWait::attempts, FormatWait::interval,
      [](double delay, std::function<void()> next) { RunLoop::main().asyncAfter(delay, std::move(next)); },
      [this, overtaken](int) -> Result<std::optional<RestartValue>> {
        if (overtaken()) return CaptureRestartCancelled::error();
        if (halCapture && halCapture->started()) halCapture->stop();
        halCapture.reset();
        // A UID selects one device through a HAL unit; an empty UID uses the system default
        // through an engine. An empty result asks for another try, while a thrown error ends the
        // wait.
        if (!captureUID.empty()) {
          engine.reset();
          const auto id = MicrophoneChoice::requireDevice(captureUID);
          std::shared_ptr<HALInputCapture> unit = HALInputCapture::open(id);
          if (!unit) return std::optional<RestartValue>();
          halCapture = unit;
          return std::optional<RestartValue>(RestartValue{unit, unit->format(), id});
        }
        engine = std::make_shared<AudioEngine>();
        watchEngine(*engine);
        auto format = safeTapFormat(*engine);
        if (!format) return std::optional<RestartValue>();
        return std::optional<RestartValue>(RestartValue{engine, *format, MicrophoneChoice::defaultInputID()});
      },
      [this, alive](int attempt) {
        if (!alive.lock()) return;
        dictation.diag.log(DiagnosticLevel::info, "recording", "format-wait",
                           {{"id", DiagnosticValue::s(requestID())}, {"attempt", DiagnosticValue::i(attempt)}});
      },
      [this, overtaken, token, generation, completion](Result<RestartValue> result) {
        // Dropped without touching captureStarting, which may by now belong to a newer restart.
        if (!result.ok() && CaptureRestartCancelled::is(result.error())) return;
        if (overtaken()) return;
        captureStarting = false;
        if (!result.ok()) {
          reportRestartFailure(result.error(), completion);
          return;
        }
        applyRestartValue(token, generation, result->unit, result->format, result->deviceID, completion);
      });
}

// Connects the opened source to the take's file and starts it. A writer of the expected kind is
// kept and told the new format, so the audio goes on in the same file.
void CaptureController::applyRestartValue(int, Uuid generation, CaptureUnit unit, const AudioFormat& format,
                                          std::optional<std::uint32_t> deviceID,
                                          const std::function<void(Result<AudioFormat>)>& completion) {
  try {
    Result<void> switched;
    if (longDictation) {
      if (auto* writer = dynamic_cast<LongCaptureWriter*>(captureWriter.get())) {
        switched = writer->switchInput(format);
      } else {
        // Finished first because the new writer truncates and reuses the same path; a later write
        // by the old one would land in the new recording.
        if (captureWriter) captureWriter->finish().ignore();  // a replaced writer's error no longer matters
        captureWriter = std::make_shared<LongCaptureWriter>(*audioURL, format);
      }
    } else if (auto* writer = dynamic_cast<CaptureWriter*>(captureWriter.get())) {
      switched = writer->switchInput(format);
    } else {
      if (captureWriter) captureWriter->finish().ignore();  // a replaced writer's error no longer matters
      captureWriter = std::make_shared<CaptureWriter>(*audioURL, format);
    }
    if (!switched) {
      reportRestartFailure(switched.error(), completion);
      return;
    }
    if (::chmod(audioURL->c_str(), 0600) != 0) throw posixError(errno);
    // Reset before the tap is installed, so no buffer of the new source can be counted first and
    // then wiped.
    resetCaptureSegment();
    auto tap = captureTap(captureWriter, generation);
    if (auto* e = std::get_if<std::shared_ptr<AudioEngine>>(&unit)) {
      (*e)->installTap(0, 1024, format, std::move(tap));
      (*e)->prepare();
      // The engine returns its start error, so the tap is removed here and the error thrown to the
      // handler below; the HAL unit's start throws by itself.
      if (auto started = (*e)->start(); !started) {
        (*e)->removeTap(0);
        throw makeError("VemoInput", started.error().message);
      }
    } else {
      std::get<std::shared_ptr<HALInputCapture>>(unit)->start(std::move(tap));
    }
  } catch (const std::exception& error) {
    reportRestartFailure(errorOf(error), completion);
    return;
  }
  // This is the rate of the file, not of the device: a long take moved to a 48000 Hz microphone
  // still records at 16000.
  if (longDictation) {
    recordingSampleRate = 16000;
  } else if (auto* writer = dynamic_cast<CaptureWriter*>(captureWriter.get())) {
    recordingSampleRate = writer->format().sampleRate;
  } else {
    recordingSampleRate = format.sampleRate;
  }
  // Set only once the source has started, so a failed restart leaves the previous ID in place.
  capturedDeviceID = deviceID;
  completion(format);
}

}  // namespace tavrin
