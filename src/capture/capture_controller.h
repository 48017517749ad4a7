// CaptureController: a take's microphone capture. It opens the input a take
// uses (the chosen one, the system default, or a better one), feeds the take's
// writer from the audio thread, keeps the level meter, runs the 1-second
// recording tick (timer text, limit, long-dictation header) and the 0.25-second
// input watch (stopped engine, dead input), follows device changes by
// restarting or switching the capture, and remembers silent inputs.
//
// It knows nothing of the controller: what it needs arrives as a `Context`
// (log, clock, preferences, paths) and `CaptureHooks` (the status line, the
// take's reactions). The take hands it a folder and the take's id; the
// capture never makes a take id of its own.
//
// Threads: everything runs on the main thread except the tap, which runs on
// the audio thread. The tap appends to the writer under the writer's lock and
// then updates the meter under the level lock (`Levels`, reachable only
// through its guard); the two locks are never held together.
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
#include "foundation/diagnostics_log.h"
#include "foundation/dictation_paths.h"
#include "foundation/kept_recording.h"
#include "foundation/status_sink.h"
#include "foundation/take_id.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/run_loop.h"
#include "shortcut/shortcut_spec.h"
#include "platform/thread_checker.h"

namespace tavrin {

struct CaptureHooks {
  // Ends a take for an outside reason (none: the capture stops, the take ends
  // and the reason shows with the problem tone).
  std::function<void(const std::string& reason)> interruptSession;
  // Cancels the current take (none: the capture stops and the take ends).
  std::function<void()> cancelTake;
  // Stops the take at its limit (none: as cancel).
  std::function<void()> stopTake;
  // Keeps a failed recording (none: nothing kept).
  std::function<KeptRecording()> preserveFailedAudio;
  // A long take's disk has no room left: the take may carry its recording to
  // a folder with room (moveRecording); answers whether it did (none: it
  // stays, waiting for room, and the take goes on to the user's stop).
  std::function<bool()> recordingRoomRanOut;
  // The indicator's timer text and warning flag.
  std::function<void(const std::optional<std::string>& text, bool warning)> indicatorTimer;
  // One long-dictation step per tick.
  std::function<void()> progressiveTick;
  // Seconds a take may record (none: the limit of the take bookkeeping rule).
  std::function<int()> captureLimit;

  // ---- The controller's side ----
  StatusSink showStatus;                              // none: nothing shown
  std::function<void(bool recording)> recordingChanged;  // the take started or stopped recording
  std::function<bool()> calibrationActive;           // none: false
  std::function<std::string()> asrProfile;           // none: ""
  std::function<ShortcutSpec()> primaryShortcut;     // none: the default shortcut
  std::function<std::string()> keyPhrase;            // how the key is pressed; none: the shortcut's tap phrase
  std::function<void()> settingsChanged;             // an open settings window should re-read
  // A device name seen for a UID (the controller keeps them for its menus).
  std::function<void(const std::string& uid, const std::string& name)> nameSeen;
  // The chosen microphone's display name (none: "Selected microphone").
  std::function<std::string()> chosenMicrophoneName;
};

// What a take's capture left behind when it ended.
struct FinishedCapture {
  std::optional<std::int64_t> frames;
  std::optional<platform::Error> error;
  std::optional<std::filesystem::path> audioURL;
  bool writingFailed = false;  // a write failed while the take recorded
  // A long take's writer still holding samples the full disk refused; a later
  // finish writes them once there is room (none: nothing waits).
  std::shared_ptr<LongCaptureWriter> waitingForRoom;
};

class CaptureController {
 public:
  // A start with no input device at all: nothing is switching, nothing to wait for.
  static constexpr const char* noMicrophone = "No microphone found";
  // The same while the sound server that lists the microphones is away.
  static constexpr const char* noSoundServer = "The sound server isn't running";
  // What a take says while its disk has no room for the recording.
  static constexpr const char* diskFull = "The disk is full";

  struct Context {
    DiagnosticsLog& log;
    platform::Clock& clock;
    platform::Preferences& preferences;
    const DictationPaths& paths;
    bool preview = false;
  };

  // The meter and counters the audio thread updates; only through `levels()`.
  struct Levels {
    InputEnvelope meter;
    float peakLevel = 0;
    double segmentSeconds = 0;
    float segmentPeak = 0;
  };
  class LevelsGuard {
   public:
    explicit LevelsGuard(const CaptureController& owner) : lock_(owner.levelLock_), levels_(owner.levels_) {}
    Levels* operator->() { return &levels_; }
    Levels& operator*() { return levels_; }

   private:
    std::lock_guard<std::mutex> lock_;
    Levels& levels_;
  };

  CaptureController(Context context, CaptureHooks hooks);
  ~CaptureController();
  CaptureController(const CaptureController&) = delete;
  CaptureController& operator=(const CaptureController&) = delete;

  void setHooks(CaptureHooks hooks) { hooks_ = std::move(hooks); }
  CaptureHooks& hooks() { return hooks_; }

  // ---- A take's capture (called by the take) ----
  // Resolves the input, opens the unit and the writer in `folder` ("audio.wav"
  // for long dictation, else "audio.caf"), starts the tap and the take timers.
  // A device that fails to open falls back to the engine on the default input
  // (the resolution then has no uid); with no tap format yet the take records
  // and waits for one, interrupted when none comes. With no input device at
  // all it throws `noMicrophone` (`noSoundServer` while the sound server is
  // away) before recording. Throws DomainError; the
  // folder stays the caller's.
  InputResolution startTakeCapture(const std::filesystem::path& folder, const TakeId& take, bool longDictation);
  FinishedCapture finishTakeCapture();
  // The take is over: forget its input and its dead-input mark.
  void endTakeInput();

  // ---- Reading the take's capture ----
  bool recording() const { return recording_; }
  bool hasActiveUnits() const { return captureWriter_ || engine_ || halCapture_ || takeTimer_; }
  bool hasWriter() const { return captureWriter_ != nullptr; }
  // Frames in the take's long-capture file, batched samples written first
  // (none for another writer).
  std::optional<std::int64_t> longCaptureFrames();
  // Carries a long take's recording into `folder` (as "audio.wav"), where the
  // take records from now on; an error leaves it where it was.
  platform::Result<void> moveRecording(const std::filesystem::path& folder);
  bool captureRunning() const;
  const std::optional<std::filesystem::path>& audioURL() const { return audioURL_; }
  double recordingSampleRate() const { return recordingSampleRate_; }
  // The tap format's channel count at the start, 0 when there was none.
  std::uint32_t tapChannels() const { return tapChannels_; }
  // The "input-avoided" line when the take's input avoids a silent device.
  void logAvoidedInput(const InputResolution& resolution) const;
  double recordingStartedAt() const { return recordingStartedAt_; }
  int recordedSeconds() const { return seconds_; }
  bool writingFailed() const { return writingFailed_; }
  const std::optional<std::string>& recordingDeviceName() const { return recordingDeviceName_; }
  const std::optional<std::uint32_t>& capturedDeviceID() const { return capturedDeviceID_; }
  bool takeDeadInput() const { return takeDeadInput_; }
  int inputSwitches() const { return inputSwitches_; }
  const std::optional<std::pair<std::string, std::optional<double>>>& recordingNotice() const {
    return recordingNotice_;
  }
  float peakLevel() const;
  // Clears the meter and answers the take's peak.
  float resetMeter();
  LevelsGuard levels() const { return LevelsGuard(*this); }

  // ---- Seams for self-tests: a take's capture without a microphone ----
  // Records whatever the caller appends to `writer`, as a long take's capture
  // does (16 kHz, recording), with no unit, tap or timers. Main thread.
  void stageLongCapture(const TakeId& take, std::shared_ptr<LongCaptureWriter> writer);
  // The peak and the device a take recorded from, as its capture leaves them.
  void stageCaptureFacts(float peak, std::optional<std::string> deviceName);
  // The input the last take resolved to ("" for the system default).
  const std::string& captureUID() const { return captureUID_; }

  // ---- Tap, segment, tick, limits ----
  CaptureTap captureTap(std::shared_ptr<CaptureSink> writer, const TakeId& take);
  void resetCaptureSegment();
  void recordingTick();
  // A write of the take's recording failed. A full disk keeps the take going
  // to the user's stop (a long take's recording moves where the take finds
  // room, else waits for it) and says so; any other failure ends the take.
  void writeFailed(const TakeId& take, const platform::Error& error);
  // The seconds the current take may record: `takeLimit`, or 30 while a
  // calibration sample records.
  int captureLimit() const;
  // The seconds an ordinary take records at most. Settings, the launch record
  // and the take all show this one number.
  int takeLimit() const;
  // The long-dictation preset in force (thirtySeconds where long dictation is unsupported).
  RecordingLimit recordingLimit() const;
  double now() const { return context_.clock.now(); }

  // ---- Devices and the microphone choice ----
  std::string microphoneUID() const;
  std::string microphoneName() const;
  bool builtInOverBluetooth() const;
  void rememberMicrophoneName(const std::string& uid, const std::string& name);
  void forgetSilentInputs() { silentInputs_.clear(); }
  bool avoids(const InputDevice& device) const;
  InputResolution resolveInput(const std::optional<std::vector<InputDevice>>& devices = std::nullopt,
                               std::optional<std::uint32_t> defaultID = std::nullopt) const;
  InputResolution prepareTakeInput(const std::optional<std::vector<InputDevice>>& devices = std::nullopt,
                                   std::optional<std::uint32_t> defaultID = std::nullopt);
  // Whether the built-in-over-Bluetooth note would show.
  bool microphoneRuleInEffect(const std::optional<std::vector<InputDevice>>& devices = std::nullopt,
                              std::optional<std::uint32_t> defaultID = std::nullopt) const;

  // ---- Watches and device changes (capture_controller_inputs.cpp) ----
  void deadInputTick();
  int installInputListener();
  // Quitting: the device-change listeners go.
  void removeInputListeners();
  void systemInputChanged(InputSignal signal);
  void inputChanged(InputSignal signal);
  void reevaluateInput(InputSignal reason, int coalesced);
  void switchCapture(const std::vector<InputResolution>& candidates, InputSignal reason);
  void restartCapture(std::function<void(platform::Result<platform::AudioFormat>)> completion);

 private:
  void stopCaptureUnits();
  void interrupt(const std::string& reason);
  void roomRanOut();
  void showRecordingStatus();
  // A take's engine reports configuration changes as `config` signals on the main queue.
  void watchEngine(platform::AudioEngine& takeEngine);
  void waitForTapFormat();
  void endTakeLocally();
  void showStatus(const std::string& headline, const std::string& hint, StatusTone tone,
                  const std::optional<std::string>& action = std::nullopt) const;
  void setRecording(bool recording);
  ShortcutSpec primaryShortcut() const;
  std::string requestID() const { return take_.logID(); }
  // The take `take` is still the one recording.
  bool current(const TakeId& take) const { return recording_ && take_ == take; }
  void applyRestartValue(int token, const TakeId& take, CaptureUnit unit, const platform::AudioFormat& format,
                         std::optional<std::uint32_t> deviceID,
                         const std::function<void(platform::Result<platform::AudioFormat>)>& completion);
  void reportRestartFailure(const platform::Error& error,
                            const std::function<void(platform::Result<platform::AudioFormat>)>& completion);

  platform::ThreadChecker mainThread_;  // main thread only: checked in debug builds
  Context context_;
  CaptureHooks hooks_;

  // ---- Guarded by levelLock_ (taken by the audio thread after the writer's lock) ----
  mutable std::mutex levelLock_;
  mutable Levels levels_;

  // ---- Main thread ----
  TakeId take_;
  bool recording_ = false;
  int seconds_ = 0;
  double recordingStartedAt_ = 0;
  bool writingFailed_ = false;
  double segmentStartedAt_ = 0;
  bool limitWarned_ = false;
  std::optional<std::pair<std::string, std::optional<double>>> recordingNotice_;
  std::shared_ptr<CaptureSink> captureWriter_;
  std::shared_ptr<platform::AudioEngine> engine_;
  std::shared_ptr<HALInputCapture> halCapture_;
  std::optional<std::filesystem::path> audioURL_;
  bool longDictation_ = false;
  double recordingSampleRate_ = 0;
  std::uint32_t tapChannels_ = 0;
  DeadInputWatch deadInput_;
  EngineWatch engineWatch_;
  SilentInputMemory silentInputs_;
  std::set<std::uint32_t> deadThisTake_;
  bool takeDeadInput_ = false;
  std::optional<std::string> takeDeviceName_;
  std::optional<std::string> recordingDeviceName_;
  std::string captureUID_;
  std::optional<std::uint32_t> capturedDeviceID_;
  bool captureStarting_ = false;
  int captureStartToken_ = 0;
  InputChangeDebounce inputDebounce_;
  int inputSwitches_ = 0;
  platform::TimerHandle takeTimer_;
  platform::TimerHandle deadInputTimer_;
  std::unique_ptr<SystemInputListener> inputListener_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
