/*
 * Opens the resolved input, measures its peak and shows it as text until the time is up, the user
 * stops it or the input fails. A named input runs through device_, the system default through
 * engine_, and either one being set is what makes the test active. The audio thread's tap writes
 * peak_ under peakLock_ and a main-loop timer reads it. Configuration changes are watched on the
 * engine path only, and lead to restart() or stop(). Both toggle() failures and normal endings
 * pass through stop().
 */
#include "capture/microphone_test.h"

#include <cmath>
#include <cstdio>

#include "capture/capture_restart.h"
#include "capture/input_devices.h"
#include "foundation/errors.h"
#include "platform/desktop/permissions.h"

namespace tavrin {

using namespace platform;

namespace {
constexpr const char* kTestOff = "Microphone test is off · no audio was saved.";
constexpr const char* kNoInput = "Selected microphone has no audio input";

// The peak is capped at full scale, so 1.3 reads as 100%, while 0.256 reads as 26%.
std::string levelTextFor(float peak) {
  char text[96];
  std::snprintf(text, sizeof text, "Input level: %.0f%% · listening, no audio saved",
                double(std::min(peak, 1.0f)) * 100.0);
  return text;
}
}  // namespace

MicrophoneTest::MicrophoneTest(DiagnosticsLog& log, platform::Clock& clock, Hooks hooks)
    : log_(log), clock_(clock), hooks_(std::move(hooks)) {}

// Stops the audio directly instead of calling stop(), so no hook or level sink is called during
// destruction.
MicrophoneTest::~MicrophoneTest() {
  *alive_ = false;
  timer_.invalidate();
  if (engine_) engine_->stop();
  if (device_) device_->stop();
}

// Each buffer's peak replaces the previous one: the largest absolute sample over all channels. The
// scan runs outside the lock, which is held just for the store, so the timer never waits for a
// whole buffer.
CaptureTap MicrophoneTest::tap() {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive](const AudioBuffer& buffer, AudioTime) {
    if (!alive.lock() || !buffer.hasFloatData()) return;
    float peak = 0;
    for (std::uint32_t c = 0; c < buffer.format().channelCount; ++c) {
      const float* samples = buffer.channel(c);
      for (std::uint32_t k = 0; k < buffer.frameLength(); ++k) peak = std::max(peak, std::fabs(samples[k]));
    }
    std::lock_guard guard(peakLock_);
    peak_ = peak;
  };
}

void MicrophoneTest::show(const std::string& text) {
  if (levelSink_) levelSink_(text);
  levelText_ = text;
}

void MicrophoneTest::toggle() {
  if (active()) {
    stop();
    return;
  }
  // Asked only when starting; a running test has already been stopped above, whatever this hook
  // would say.
  if (hooks_.mayStart && !hooks_.mayStart()) return;
  if (MicrophonePermission::shared().status() != MicrophoneAuthorization::authorized) {
    if (hooks_.showStatus) {
      hooks_.showStatus("Tavrin can't hear you yet", "Allow the microphone first", StatusTone::problem,
                        std::string("permissions"));
    }
    return;
  }
  const auto resolution = hooks_.resolveInput ? hooks_.resolveInput() : InputResolution{};
  {
    // Cleared before a tap exists, so the first tick cannot show the level left from the previous
    // test.
    std::lock_guard guard(peakLock_);
    peak_ = 0;
  }
  try {
    if (!resolution.uid.empty()) {
      const auto id = MicrophoneChoice::requireDevice(resolution.uid);
      std::shared_ptr<HALInputCapture> unit = HALInputCapture::open(id);
      if (!unit) throw makeError(kDictationErrorDomain, kNoInput);
      // Stored before start(), so that if starting throws, the stop() in the handler finds the
      // unit and releases it. The engine path stores engine_ early for the same reason.
      device_ = unit;
      unit->start(tap());
    } else {
      auto testEngine = std::make_shared<AudioEngine>();
      auto format = safeTapFormat(*testEngine);
      if (!format) throw makeError(kDictationErrorDomain, kNoInput);
      testEngine->installTap(0, 1024, *format, tap());
      engine_ = testEngine;
      watchConfiguration(testEngine);
      testEngine->prepare();
      if (auto started = testEngine->start(); !started) {
        throw makeError(kDictationErrorDomain, started.error().message);
      }
    }
  } catch (const std::exception& failure) {
    const std::string error = failure.what();
    stop();
    log_.log(DiagnosticLevel::warn, "microphone", "test-failed", {{"error", DiagnosticValue::s(error)}});
    if (hooks_.showStatus) {
      hooks_.showStatus("Microphone test didn't start", "Check your microphone, then try again", StatusTone::problem,
                        std::nullopt);
    }
    return;
  }
  // Time counts from a successful start. The deadline is captured by value and restart() leaves
  // startedAt_ alone, so a restart does not lengthen the test: started at 100 s, it ends on the
  // first tick at or after 108 s.
  startedAt_ = now();
  restarts_ = 0;
  const double deadline = startedAt_ + 8.0;
  std::weak_ptr<bool> alive = alive_;
  timer_ = RunLoop::main().scheduleRepeating(0.1, [this, alive, deadline] {
    if (!alive.lock()) return;
    if (now() >= deadline) {
      stop();
      return;
    }
    float peak = 0;
    {
      std::lock_guard guard(peakLock_);
      peak = peak_;
    }
    show(levelTextFor(peak));
  });
  if (hooks_.settingsChanged) hooks_.settingsChanged();
}

// Can be called with nothing open or after a half-finished start. Moving engine_ out and resetting
// device_ make active() false before the sink and the hook run, so they see a stopped test.
void MicrophoneTest::stop() {
  timer_.invalidate();
  timer_ = {};
  if (auto testEngine = std::move(engine_)) {
    testEngine->stop();
    testEngine->removeTap(0);
  }
  if (device_ && device_->started()) device_->stop();
  device_.reset();
  show(kTestOff);
  if (hooks_.settingsChanged) hooks_.settingsChanged();
}

bool MicrophoneTest::restart() {
  if (!engine_) return false;
  engine_->stop();
  engine_->removeTap(0);
  // The input is resolved again because the change may have altered the choice. If it now names a
  // specific device this returns false, and configurationChanged ends the test.
  const auto resolution = hooks_.resolveInput ? hooks_.resolveInput() : InputResolution{};
  if (!resolution.uid.empty()) return false;
  auto testEngine = std::make_shared<AudioEngine>();
  // From here on, a late notification from the old engine no longer matches engine_ and is
  // ignored.
  engine_ = testEngine;
  auto format = safeTapFormat(*testEngine);
  if (!format) return false;
  testEngine->installTap(0, 1024, *format, tap());
  watchConfiguration(testEngine);
  testEngine->prepare();
  return testEngine->start().ok();
}

// The notification arrives on the audio system's thread; the test is touched on the main thread only.
void MicrophoneTest::watchConfiguration(const std::shared_ptr<AudioEngine>& engine) {
  std::weak_ptr<bool> alive = alive_;
  // A strong pointer here would let the observer keep its own engine alive.
  std::weak_ptr<AudioEngine> watched = engine;
  engine->addConfigurationObserver([this, alive, watched] {
    RunLoop::main().async([this, alive, watched] {
      if (alive.lock()) configurationChanged(watched.lock());
    });
  });
}

void MicrophoneTest::configurationChanged(const std::shared_ptr<AudioEngine>& engine) {
  // Skips notifications from an engine that is gone, replaced or already stopped by the test, and
  // those where the engine is still running.
  if (!engine || engine != engine_ || engine->isRunning()) return;
  // Changes at 0.5 s and 1.0 s are attempts 1 and 2; a third at 1.5 s finds restarts_ at 2 and
  // ends the test. A first change at 2.6 s ends it at once.
  if (now() - startedAt_ < 2.5 && restarts_ <= 1) {
    ++restarts_;
    log_.log(DiagnosticLevel::info, "microphone", "test-restart",
             {{"reason", DiagnosticValue::s("input-reconfigured")}, {"attempt", DiagnosticValue::i(restarts_)}});
    if (restart()) return;
  }
  // A restart that failed leaves a stopped engine of its own: the test ends all the same.
  stop();
  if (hooks_.showStatus) {
    hooks_.showStatus("Microphone test stopped", "Your microphone changed", StatusTone::ready, std::nullopt);
  }
}

}  // namespace tavrin
