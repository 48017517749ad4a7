// CaptureController's watches, device-change handling, capture restart and
// input switching. Main thread only; restarts continue from the main queue
// and check the take id and their token at every step.
#include <sys/stat.h>

#include "capture/capture_controller.h"
#include "capture/input_devices.h"

namespace tavrin {

using namespace platform;

namespace {
// Takes the fields by value, so a caller can pass a braced list and get it back with the
// input-source fields appended at the end.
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
  mainThread_.check("CaptureController");
  // Between takes there is no segment to judge, so a late tick leaves before it touches either
  // watch.
  if (!recording_) return;
  const double t = now();
  // A notice without an end time stays until something resets or replaces it. One with a time goes
  // at the first tick at or after it: with an end of 12.0, a tick at 11.9 keeps it and one at
  // 12.15 drops it. The extra recordingTick refreshes the display now, not up to a second later.
  if (recordingNotice_ && recordingNotice_->second && t >= *recordingNotice_->second) {
    recordingNotice_.reset();
    recordingTick();
  }
  // Busy covers a restart in flight and a device signal still waiting out its delay. In both cases
  // a capture that isn't running is already being dealt with.
  const bool busy = captureStarting_ || inputDebounce_.pending();
  const bool running = captureRunning();
  // The engine watch is asked before the busy return, so it also sees the ticks that fall inside a
  // restart. Its answer is dropped on those ticks, and the dead-input check is skipped.
  const auto action = engineWatch_.check(true, running, busy, t);
  if (busy) return;
  if (action == EngineWatch::Action::restart) {
    context_.log.log(DiagnosticLevel::warn, "recording", "engine-stopped",
                       {{"id", DiagnosticValue::s(requestID())}, {"action", DiagnosticValue::s("restart")},
                        {"attempt", DiagnosticValue::i(engineWatch_.restarts)}});
    // A stopped engine takes the same delayed path as a device change, so a stop and a change
    // arriving together can be settled by one reevaluation.
    inputChanged(InputSignal::engine);
    return;
  }
  if (action == EngineWatch::Action::giveUp) {
    context_.log.log(DiagnosticLevel::warn, "recording", "engine-stopped",
                       {{"id", DiagnosticValue::s(requestID())}, {"action", DiagnosticValue::s("stop")},
                        {"attempt", DiagnosticValue::i(engineWatch_.restarts)}});
    interrupt("Couldn't use the microphone");
    return;
  }
  // The audio thread updates these two, so they are copied in a short scope. The lock is released
  // before devices are listed or logs written, which keeps the tap from waiting on either.
  double seconds = 0;
  float peak = 0;
  {
    std::lock_guard guard(levelLock_);
    seconds = levels_.segmentSeconds;
    peak = levels_.segmentPeak;
  }
  const double wall = t - segmentStartedAt_;
  bool fallbackPossible = false;
  // Listing devices is left for the ticks that need it: the watch is about to decide, no fallback
  // has been used and the captured device is known.
  if (deadInput_.needsDecision(seconds, wall, peak) && !deadInput_.fallbackUsed && capturedDeviceID_) {
    const auto devices = MicrophoneChoice::inputDevices();
    const auto defaultID = MicrophoneChoice::defaultInputID();
    const auto captured = *capturedDeviceID_;
    // A trial resolution that passes over the captured device, which isn't in deadThisTake_ yet.
    // If device 7 is captured and this resolves to 9, a fallback is possible; if it still answers
    // 7, or no device id, the watch is told there is none.
    const auto r = InputResolution::resolve(microphoneUID(), devices, defaultID, builtInOverBluetooth(),
                                            [this, captured](const InputDevice& d) {
                                              return deadThisTake_.count(d.id) > 0 || d.id == captured ||
                                                     silentInputs_.avoids(d.name);
                                            });
    fallbackPossible = r.deviceID && *r.deviceID != captured;
  }
  std::optional<std::string> name = recordingDeviceName_;
  if (!name) name = inputDeviceName(captureUID_);
  switch (deadInput_.check(seconds, wall, peak, fallbackPossible)) {
    case DeadInputWatch::Action::recovered:
      context_.log.log(DiagnosticLevel::info, "recording", "input-recovered",
                         {{"id", DiagnosticValue::s(requestID())}, {"after_s", DiagnosticValue::d(wall)}});
      recordingNotice_.reset();
      recordingTick();
      break;
    case DeadInputWatch::Action::fallback:
      takeDeadInput_ = true;
      // The device is marked before the signal is sent, so the reevaluation that follows finds the
      // mark, and switchCapture can tell if it landed on the same device again.
      if (capturedDeviceID_) deadThisTake_.insert(*capturedDeviceID_);
      context_.log.log(DiagnosticLevel::warn, "recording", "dead-input",
                         {{"id", DiagnosticValue::s(requestID())}, {"device", DiagnosticValue::s(labelOf(name))},
                          {"after_s", DiagnosticValue::d(wall)}, {"action", DiagnosticValue::s("fallback")}});
      inputChanged(InputSignal::dead);
      break;
    case DeadInputWatch::Action::warn:
      takeDeadInput_ = true;
      context_.log.log(DiagnosticLevel::warn, "recording", "dead-input",
                         {{"id", DiagnosticValue::s(requestID())}, {"device", DiagnosticValue::s(labelOf(name))},
                          {"after_s", DiagnosticValue::d(wall)}, {"action", DiagnosticValue::s("warn")}});
      // No end time: the warning stands until the input recovers or another notice takes its
      // place.
      recordingNotice_ = std::make_pair(DeadInputWatch::warningNotice(name), std::nullopt);
      recordingTick();
      break;
    case DeadInputWatch::Action::none:
      break;
  }
}

// ---- Device changes ----

int CaptureController::installInputListener() {
  if (!inputListener_) inputListener_ = std::make_unique<SystemInputListener>();
  // The callback can outlive the controller. alive_ dies with it, so a failed lock means `this`
  // must not be touched.
  std::weak_ptr<bool> alive = alive_;
  const int count = inputListener_->install([this, alive](InputSignal signal) {
    if (alive.lock()) systemInputChanged(signal);
  });
  // Two listeners make a full set; with any other count the line is logged as a warning.
  context_.log.log(count == 2 ? DiagnosticLevel::info : DiagnosticLevel::warn, "recording", "input-listeners",
                     {{"installed", DiagnosticValue::i(count)}});
  return count;
}

void CaptureController::removeInputListeners() {
  if (inputListener_) inputListener_->removeAll();
}

void CaptureController::systemInputChanged(InputSignal signal) {
  if (recording_) {
    inputChanged(signal);
    return;
  }
  if (hooks_.settingsChanged) hooks_.settingsChanged();
}

void CaptureController::inputChanged(InputSignal signal) {
  mainThread_.check("CaptureController");
  if (!recording_) return;
  const int token = inputDebounce_.signal(signal);
  // The take's id is captured along with the token. Without it, a callback queued in one take and
  // run in the next would pass the recording_ check and act on the wrong take.
  const TakeId generation = take_;
  std::weak_ptr<bool> alive = alive_;
  RunLoop::main().asyncAfter(InputChangeDebounce::delay, [this, alive, token, generation] {
    if (!alive.lock() || !current(generation)) return;
    // Each signal posts its own callback, and the debounce decides by token which one goes on. It
    // hands back the reason to act on and the count of merged signals for the log.
    auto fired = inputDebounce_.fire(token);
    if (!fired || !recording_) return;
    reevaluateInput(fired->first, fired->second);
  });
}

void CaptureController::reevaluateInput(InputSignal reason, int coalesced) {
  const auto devices = MicrophoneChoice::inputDevices();
  const auto defaultID = MicrophoneChoice::defaultInputID();
  const auto target = resolveInput(devices, defaultID);
  const bool running = captureRunning();
  // During a restart captureUID_ already names the candidate being opened, while capturedDeviceID_
  // still holds the last device that started. The policy gets the starting UID separately so it
  // can tell the two apart.
  const std::optional<std::string> startingUID = captureStarting_ ? std::optional(captureUID_) : std::nullopt;
  const auto decision =
      InputSwitchPolicy::decide(target, capturedDeviceID_, captureUID_, running, startingUID, inputSwitches_);
  context_.log.log(decision == InputSwitchPolicy::Decision::tooMany ? DiagnosticLevel::warn : DiagnosticLevel::info,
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
  // Counts one per decision to switch, not per candidate: a switch that tries three devices adds
  // 1. The next decision reads this number to judge when there have been too many.
  inputSwitches_ += 1;
  switchCapture(InputResolution::candidates(target, microphoneUID(), devices, defaultID, builtInOverBluetooth()),
                reason);
}

void CaptureController::switchCapture(const std::vector<InputResolution>& candidates, InputSignal reason) {
  const TakeId generation = take_;
  std::weak_ptr<bool> alive = alive_;
  // The local lambda hides the member of the same name, hence `this->current`. The alive check
  // must come first, since the member can't be called on a destroyed controller.
  auto current = [this, alive, generation] {
    return alive.lock() && this->current(generation);
  };
  if (candidates.empty()) {
    if (current()) interrupt("Couldn't use the microphone");
    return;
  }
  CaptureCandidates::run<InputResolution>(
      candidates,
      [this, current](const InputResolution& candidate, std::function<void(Result<double>)> report) {
        // Returning without calling `report` leaves the run unanswered, so a take that has ended
        // gets no result from this candidate.
        if (!current()) return;
        // Must be set before the restart, whose attempts read it to choose between a named device
        // and, when it is empty, the engine on the default input.
        captureUID_ = candidate.uid;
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
        context_.log.log(DiagnosticLevel::warn, "recording", "input-switch-failed",
                           {{"id", DiagnosticValue::s(requestID())}, {"candidate", DiagnosticValue::i(index + 1)},
                            {"device", DiagnosticValue::s(labelOf(candidates[std::size_t(index)].name))},
                            {"error", DiagnosticValue::s(error.message)}});
      },
      [this, current, candidates, reason](std::optional<int> index, std::optional<double> rate) {
        if (!current()) return;
        // No index means no candidate could be opened, so the take can't go on.
        if (!index) {
          interrupt("Couldn't use the microphone");
          return;
        }
        const auto& candidate = candidates[std::size_t(*index)];
        const auto name = candidate.name ? candidate.name : inputDeviceName(candidate.uid);
        // applyRestartValue has already stored the new device's id by now, so this asks about the
        // device just opened. If 7 was marked dead and the switch ended on 7 again, the warning
        // goes up below with no end time.
        const bool onDead = capturedDeviceID_ && deadThisTake_.count(*capturedDeviceID_) > 0;
        recordingDeviceName_ = name;
        context_.log.log(
            DiagnosticLevel::info, "recording", "input-switched",
            withSource({{"id", DiagnosticValue::s(requestID())},
                        {"reason", DiagnosticValue::s(rawValue(reason))},
                        {"candidate", DiagnosticValue::i(*index + 1)},
                        {"device", DiagnosticValue::s(labelOf(name))},
                        {"source", DiagnosticValue::s(candidate.uid.empty()
                                                          ? std::string("default")
                                                          : InputResolution::rawValue(candidate.source))},
                        {"sample_rate", DiagnosticValue::d(rate.value_or(0))},
                        {"switches", DiagnosticValue::i(inputSwitches_)}},
                       candidate));
        if (onDead) {
          deadInput_.fallbackFailed();
          recordingNotice_ = std::make_pair(*InputSwitchPolicy::notice(true, name), std::nullopt);
          recordingTick();
        }
      });
}

// ---- Capture restart ----

void CaptureController::reportRestartFailure(const Error& error,
                                             const std::function<void(Result<AudioFormat>)>& completion) {
  // Cleared before the completion runs, because that may start the next candidate's restart, which
  // sets the flag again; clearing it afterwards would hide that restart.
  captureStarting_ = false;
  context_.log.log(DiagnosticLevel::warn, "recording", "restart-failed",
                     {{"id", DiagnosticValue::s(requestID())}, {"error", DiagnosticValue::s(error.message)}});
  completion(error);
}

namespace {
struct RestartValue {
  CaptureUnit unit;
  AudioFormat format;
  std::optional<std::uint32_t> deviceID;
};
}  // namespace

void CaptureController::restartCapture(std::function<void(Result<AudioFormat>)> completion) {
  mainThread_.check("CaptureController");
  // Refused through the completion before any unit is stopped, so a caller working through
  // candidates still gets an answer.
  if (!recording_ || !audioURL_) {
    completion(makeError(kDictationErrorDomain, "No recording to restart").asError());
    return;
  }
  stopCaptureUnits();
  // A newer restart overtakes an older one. If restart 4 is waiting for a format when restart 5
  // begins, 4's next attempt finds 5 in the counter and cancels.
  const int token = ++captureStartToken_;
  const TakeId generation = take_;
  captureStarting_ = true;
  std::weak_ptr<bool> alive = alive_;
  auto overtaken = [this, alive, token, generation] {
    return !alive.lock() || captureStartToken_ != token || !current(generation);
  };
  FormatWait::run<RestartValue>(
      FormatWait::attempts, FormatWait::interval,
      [](double delay, std::function<void()> next) { RunLoop::main().asyncAfter(delay, std::move(next)); },
      [this, overtaken](int) -> Result<std::optional<RestartValue>> {
        if (overtaken()) return CaptureRestartCancelled::error();
        // Each attempt starts clean: a unit left from before is stopped and released before
        // another is opened.
        if (halCapture_ && halCapture_->started()) halCapture_->stop();
        halCapture_.reset();
        if (!captureUID_.empty()) {
          engine_.reset();
          const auto id = MicrophoneChoice::requireDevice(captureUID_);
          std::shared_ptr<HALInputCapture> unit = HALInputCapture::open(id);
          // An empty value means not ready yet, so the wait tries again; an error means this
          // attempt failed.
          if (!unit) return std::optional<RestartValue>();
          halCapture_ = unit;
          return std::optional<RestartValue>(RestartValue{unit, unit->format(), id});
        }
        // Each attempt on the default input builds a new engine and watches it before asking for
        // its format, so configuration changes are reported from the start.
        engine_ = std::make_shared<AudioEngine>();
        watchEngine(*engine_);
        auto format = safeTapFormat(*engine_);
        if (!format) return std::optional<RestartValue>();
        return std::optional<RestartValue>(RestartValue{engine_, *format, MicrophoneChoice::defaultInputID()});
      },
      [this, alive](int attempt) {
        if (!alive.lock()) return;
        context_.log.log(DiagnosticLevel::info, "recording", "format-wait",
                           {{"id", DiagnosticValue::s(requestID())}, {"attempt", DiagnosticValue::i(attempt)}});
      },
      [this, overtaken, token, generation, completion](Result<RestartValue> result) {
        // A cancelled restart ends without calling its completion or clearing captureStarting_,
        // because both may now belong to a newer restart. The check below covers being overtaken
        // after the attempt succeeded.
        if (!result.ok() && CaptureRestartCancelled::is(result.error())) return;
        if (overtaken()) return;
        captureStarting_ = false;
        if (!result.ok()) {
          reportRestartFailure(result.error(), completion);
          return;
        }
        applyRestartValue(token, generation, result->unit, result->format, result->deviceID, completion);
      });
}

void CaptureController::applyRestartValue(int, const TakeId& generation, CaptureUnit unit, const AudioFormat& format,
                                          std::optional<std::uint32_t> deviceID,
                                          const std::function<void(Result<AudioFormat>)>& completion) {
  try {
    Result<void> switched;
    // A writer of the right kind is kept and told the new format, so the take continues in it.
    // Otherwise the old one is finished first and a new one opened on the same path.
    if (longDictation_) {
      if (auto* writer = dynamic_cast<LongCaptureWriter*>(captureWriter_.get())) {
        switched = writer->switchInput(format);
      } else {
        if (captureWriter_) captureWriter_->finish().ignore();  // a replaced writer's error no longer matters
        captureWriter_ = std::make_shared<LongCaptureWriter>(*audioURL_, format);
      }
    } else if (auto* writer = dynamic_cast<CaptureWriter*>(captureWriter_.get())) {
      switched = writer->switchInput(format);
    } else {
      if (captureWriter_) captureWriter_->finish().ignore();  // a replaced writer's error no longer matters
      captureWriter_ = std::make_shared<CaptureWriter>(*audioURL_, format);
    }
    if (!switched) {
      reportRestartFailure(switched.error(), completion);
      return;
    }
    // The file is limited to its owner's reading and writing. This comes after the writer is in
    // place and before the tap starts; a failure is thrown and fails the restart.
    if (::chmod(audioURL_->c_str(), 0600) != 0) throw posixError(errno);
    // Reset before the tap starts, so the dead-input watch judges the new input by its own seconds
    // and peak, not by those of the previous one.
    resetCaptureSegment();
    auto tap = captureTap(captureWriter_, generation);
    if (auto* e = std::get_if<std::shared_ptr<AudioEngine>>(&unit)) {
      (*e)->installTap(0, 1024, format, std::move(tap));
      (*e)->prepare();
      if (auto started = (*e)->start(); !started) {
        (*e)->removeTap(0);
        throw makeError("VemoInput", started.error().message);
      }
    } else {
      std::get<std::shared_ptr<HALInputCapture>>(unit)->start(std::move(tap));
    }
  } catch (const std::exception& error) {
    // Whatever the block throws becomes an error result, so switchCapture can report it for this
    // candidate.
    reportRestartFailure(errorOf(error), completion);
    return;
  }
  if (longDictation_) {
    recordingSampleRate_ = 16000;
  } else if (auto* writer = dynamic_cast<CaptureWriter*>(captureWriter_.get())) {
    // The rate comes from the writer's format, not the device's, since a kept writer may have been
    // opened for an earlier input.
    recordingSampleRate_ = writer->format().sampleRate;
  } else {
    recordingSampleRate_ = format.sampleRate;
  }
  // Stored only once the capture has started, so a failed restart leaves the earlier id. It must
  // precede the completion, which reads it in switchCapture.
  capturedDeviceID_ = deviceID;
  completion(format);
}

}  // namespace tavrin
