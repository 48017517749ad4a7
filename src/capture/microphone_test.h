// MicrophoneTest: the settings window's microphone test. It opens the input a
// take would use, shows its live peak ten times a second for at most 8 s and
// records nothing. Main thread only, except the tap (audio thread), which
// only stores the latest peak under the test's own lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "capture/capture_unit.h"
#include "capture/input_resolution.h"
#include "foundation/diagnostics_log.h"
#include "foundation/status_sink.h"
#include "platform/clock.h"
#include "platform/run_loop.h"

namespace tavrin {

class MicrophoneTest {
 public:
  struct Hooks {
    std::function<InputResolution()> resolveInput;  // the input a take would use now
    std::function<bool()> mayStart;                 // settings may change, no preview, not asleep
    StatusSink showStatus;
    std::function<void()> settingsChanged;          // the settings window should re-read
  };

  MicrophoneTest(DiagnosticsLog& log, platform::Clock& clock, Hooks hooks);
  ~MicrophoneTest();
  MicrophoneTest(const MicrophoneTest&) = delete;
  MicrophoneTest& operator=(const MicrophoneTest&) = delete;

  bool active() const { return engine_ || device_; }
  // Starts the test, or stops it when it runs.
  void toggle();
  void stop();
  // After a configuration change: reopens the default input; false when it cannot.
  bool restart();
  // The test's engine stopped because its input changed: restarted at most
  // twice within 2.5 s of the start, otherwise the test ends.
  void configurationChanged(const std::shared_ptr<platform::AudioEngine>& engine);

  // The settings label's text, when the test ran at least once.
  const std::optional<std::string>& levelText() const { return levelText_; }
  void onLevelText(std::function<void(const std::string&)> sink) { levelSink_ = std::move(sink); }

 private:
  CaptureTap tap();
  void watchConfiguration(const std::shared_ptr<platform::AudioEngine>& engine);
  void show(const std::string& text);
  double now() const { return clock_.now(); }

  DiagnosticsLog& log_;
  platform::Clock& clock_;
  Hooks hooks_;
  std::shared_ptr<platform::AudioEngine> engine_;
  std::shared_ptr<HALInputCapture> device_;
  platform::TimerHandle timer_;
  double startedAt_ = 0;
  int restarts_ = 0;
  std::optional<std::string> levelText_;
  std::function<void(const std::string&)> levelSink_;
  mutable std::mutex peakLock_;
  float peak_ = 0;  // guarded by peakLock_
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
