// CaptureController: subsystem 4's share of the controller. It holds a take's
// capture state (meter and counters under `levelLock`, writer, capture units,
// device state, watches, debounce, timers, the microphone test) beside the
// `Dictation` it serves, and runs the capture operations on the main thread:
// the capture tap (audio thread), recording tick, watch tick, input
// resolution, device-change handling, capture restart and input switching.
// `installCapture` wires its operations into `Dictation::services`.
//
// Take bookkeeping the controller already keeps (generation, seconds,
// recordingStartedAt, writingFailed, lastOutcome) is read from `Dictation::take`.
// Operations of subsystems not built here (ending a take, keeping a failed
// recording, the indicator, long-dictation pieces) come in through `hooks`;
// an empty hook gets the neutral behaviour named beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "capture/capture_restart.h"
#include "capture/capture_unit.h"
#include "capture/capture_writer.h"
#include "capture/dead_input_watch.h"
#include "capture/input_change.h"
#include "capture/input_envelope.h"
#include "capture/input_resolution.h"
#include "capture/recording_limit.h"
#include "controller/dictation.h"
#include "platform/run_loop.h"

namespace tavrin {

struct CaptureHooks {
  // Ends a take for an outside reason (none: the capture stops, the take ends
  // and the reason shows with the problem tone).
  std::function<void(const std::string& reason)> interruptSession;
  // Cancels the current take (none: the capture stops and the take ends).
  std::function<void()> cancelTake;
  // Stops the take at its limit (none: as cancel).
  std::function<void()> stopTake;
  // Keeps a failed recording and returns the hint to show (none: nothing kept).
  std::function<std::optional<std::string>()> preserveFailedAudio;
  // The indicator's timer text and warning flag.
  std::function<void(const std::optional<std::string>& text, bool warning)> indicatorTimer;
  // One long-dictation step per tick.
  std::function<void()> progressiveTick;
  // Seconds a take may record (none: the limit of the take bookkeeping rule).
  std::function<int()> captureLimit;
};

// What a take's capture left behind when it ended.
struct FinishedCapture {
  std::optional<std::int64_t> frames;
  std::optional<platform::Error> error;
  std::optional<std::filesystem::path> audioURL;
};

class CaptureController {
 public:
  explicit CaptureController(Dictation& dictation);
  ~CaptureController();
  CaptureController(const CaptureController&) = delete;
  CaptureController& operator=(const CaptureController&) = delete;

  Dictation& dictation;
  CaptureHooks hooks;

  // ---- Guarded by levelLock (taken by the audio thread after the writer's lock) ----
  mutable std::mutex levelLock;
  InputEnvelope meter;
  float peakLevel = 0;
  double segmentSeconds = 0;
  float segmentPeak = 0;
  float microphoneTestPeak = 0;

  // ---- Main thread ----
  double segmentStartedAt = 0;
  bool limitWarned = false;
  std::optional<std::pair<std::string, std::optional<double>>> recordingNotice;
  std::shared_ptr<CaptureSink> captureWriter;
  std::shared_ptr<platform::AudioEngine> engine;
  std::shared_ptr<HALInputCapture> halCapture;
  std::optional<std::filesystem::path> directory;
  std::optional<std::filesystem::path> audioURL;
  bool longDictation = false;
  double recordingSampleRate = 0;
  DeadInputWatch deadInput;
  EngineWatch engineWatch;
  SilentInputMemory silentInputs;
  std::set<std::uint32_t> deadThisTake;
  bool takeDeadInput = false;
  std::optional<std::string> takeDeviceName;
  std::optional<std::string> recordingDeviceName;
  std::string captureUID;
  std::optional<std::uint32_t> capturedDeviceID;
  bool captureStarting = false;
  int captureStartToken = 0;
  InputChangeDebounce inputDebounce;
  int inputSwitches = 0;
  platform::TimerHandle takeTimer;
  platform::TimerHandle deadInputTimer;
  std::unique_ptr<SystemInputListener> inputListener;

  // ---- Microphone test ----
  std::shared_ptr<platform::AudioEngine> microphoneTestEngine;
  std::shared_ptr<HALInputCapture> microphoneTestDevice;
  platform::TimerHandle microphoneTestTimer;
  double microphoneTestStartedAt = 0;
  int microphoneTestRestarts = 0;
  std::optional<std::string> settingsMicLevel;  // the settings label's text, when the label exists
  std::function<void(const std::string&)> setSettingsMicLevel;

  // ---- Capture units ----
  bool captureRunning() const;
  void stopCaptureUnits();

  // ---- Tap, segment, tick, limits ----
  CaptureTap captureTap(std::shared_ptr<CaptureSink> writer, platform::Uuid generation);
  void resetCaptureSegment();
  void recordingTick();
  void writeFailed(platform::Uuid generation, const std::string& error);
  int captureLimit() const;
  RecordingLimit recordingLimit() const;
  std::string requestID() const;
  double now() const { return dictation.clock().now(); }

  // ---- A take's capture (called by the take start and stop) ----
  // Resolves the input, opens the unit and the writer in `folder` ("audio.wav"
  // for long dictation, else "audio.caf"), starts the tap and the take timers.
  InputResolution startTakeCapture(const std::filesystem::path& folder, bool longDictation);
  FinishedCapture finishTakeCapture();

  // ---- Devices and the microphone choice ----
  std::string microphoneUID() const;
  std::string microphoneName() const;
  bool builtInOverBluetooth() const;
  void rememberMicrophoneName(const std::string& uid, const std::string& name);
  bool avoids(const InputDevice& device) const;
  InputResolution resolveInput(const std::optional<std::vector<InputDevice>>& devices = std::nullopt,
                               std::optional<std::uint32_t> defaultID = std::nullopt) const;
  InputResolution prepareTakeInput(const std::optional<std::vector<InputDevice>>& devices = std::nullopt,
                                   std::optional<std::uint32_t> defaultID = std::nullopt);
  // Whether the built-in-over-Bluetooth note would show.
  bool microphoneRuleInEffect(const std::optional<std::vector<InputDevice>>& devices = std::nullopt,
                              std::optional<std::uint32_t> defaultID = std::nullopt) const;

  // ---- Watches and device changes ----
  void deadInputTick();
  int installInputListener();
  void systemInputChanged(InputSignal signal);
  void inputChanged(InputSignal signal);
  void reevaluateInput(InputSignal reason, int coalesced);
  void switchCapture(const std::vector<InputResolution>& candidates, InputSignal reason);
  void restartCapture(std::function<void(platform::Result<platform::AudioFormat>)> completion);

  // ---- Microphone test ----
  bool microphoneTestActive() const { return microphoneTestEngine || microphoneTestDevice; }
  void testMicrophone();
  void stopMicrophoneTest();
  bool restartMicrophoneTest();
  CaptureTap microphoneTestTap();

 private:
  void interrupt(const std::string& reason);
  // A take's engine reports configuration changes as `config` signals on the main queue.
  void watchEngine(platform::AudioEngine& takeEngine);
  void endTakeLocally();
  void applyRestartValue(int token, platform::Uuid generation, CaptureUnit unit,
                         const platform::AudioFormat& format, std::optional<std::uint32_t> deviceID,
                         const std::function<void(platform::Result<platform::AudioFormat>)>& completion);
  void reportRestartFailure(const platform::Error& error,
                            const std::function<void(platform::Result<platform::AudioFormat>)>& completion);

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Wires the capture operations into the controller's service slots.
void installCapture(Dictation& dictation, CaptureController& capture);

// The log id of a take: the first 8 characters of its UUID, lower case.
std::string takeLogID(const platform::Uuid& generation);

}  // namespace tavrin
