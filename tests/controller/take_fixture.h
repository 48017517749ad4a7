// A whole take on a manual clock, built by the application's composition root:
// the controller, the capture on a stand-in microphone, kept recordings, the
// delivery into a stand-in front application, the engine worker and the take
// session joining them. By default the worker
// is a line sink that records requests and answers nothing; replies are fed by
// the test. `useRealWorker` runs the stand-in worker under the real sandbox.
#pragma once

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture/recovery_store.h"
#include "app/app_assembly.h"
#include "controller/controller_fixture.h"
#include "platform/audio/audio_system.h"
#include "platform/desktop/pasteboard.h"
#include "platform/desktop/stand_in_desktop.h"

namespace tavrin::testing {

inline std::filesystem::path takeBuildDir() {
  const char* dir = std::getenv("TAVRIN_BUILD_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path(".");
}

// A microphone whose level the test sets: a 300 Hz tone at `amplitude`.
class TestVoice final : public platform::SignalSource {
 public:
  std::atomic<float> amplitude{0.4F};
  void render(float* const* channels, std::uint32_t channelCount, std::uint32_t frames, double sampleRate,
              std::int64_t position) override {
    const float a = amplitude.load();
    for (std::uint32_t c = 0; c < channelCount; ++c) {
      for (std::uint32_t k = 0; k < frames; ++k) {
        channels[c][k] = a * static_cast<float>(std::sin(2 * 3.14159265 * 300 * double(position + k) / sampleRate));
      }
    }
  }
};

class TakeTest : public ControllerTest {
 public:  // refusal cases arrange the fixture from outside
  TakeTest() : system_(&clock_), override_(system_) {
    platform::DeviceDescription mic;
    mic.id = 3;
    mic.uid = "BuiltInMic";
    mic.name = "MacBook Pro Microphone";
    mic.transport = platform::kTransportBuiltIn;
    mic.sampleRate = 16000;
    mic.inputChannels = 1;
    mic.source = source_;
    system_.addDevice(mic);
    system_.setDefaultInput(3u);
    platform::MicrophonePermission::shared().setStatus(platform::MicrophoneAuthorization::authorized);
    platform::AccessibilityTrust::shared().setTrusted(true);
    auto& desktop = platform::StandInDesktop::shared();
    desktop.install();
    desktop.add(front_);
    desktop.bringToFront(front_);
    std::filesystem::create_directories(home_ / "tmp");
    std::filesystem::create_directories(home_ / "worker");
    writeScript({"hello there"});
  }

  ~TakeTest() override {
    assembly_.reset();
    platform::StandInDesktop::shared().reset();
    platform::Pasteboard::general().clearContents();
  }

  void writeScript(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    writeFile(home_ / "script.txt", text);
    writeFile(home_ / "engine.json",
              "{\"recognizer\": \"script\", \"script\": \"" + (home_ / "script.txt").string() + "\"}");
  }

  // The engine counts as installed: its files exist in the build. Takes are
  // plain 30-second takes; long dictation is turned on by the tests of it.
  DictationPaths::Environment installedEngine() const {
    return {{"VEMO_DICTATION_SUPPORTS_LEGACY_PROFILES", "true"},
            {"VEMO_DICTATION_PYTHON", (takeBuildDir() / "engine/.venv/bin/python").string()},
            {"VEMO_DICTATION_WORKER", (takeBuildDir() / "engine/worker.py").string()},
            {"VEMO_DICTATION_ROOT", (takeBuildDir() / "engine").string()},
            {"VEMO_DICTATION_SANDBOX", (takeBuildDir() / "tavrin-sandbox").string()},
            {"VEMO_DICTATION_ENGINE_CONFIG", (home_ / "engine.json").string()},
            {"VEMO_DICTATION_DATA", (home_ / "data").string()}};
  }

  // The application's own road (the composition root), with take and worker
  // folders under the test's home and, unless `realWorker`, a line sink for a worker.
  TakeSession& build(bool engineInstalled = true, bool realWorker = false) {
    system_.waitForNotifications();
    assemble(make({"tavrin"}, paths(engineInstalled ? installedEngine() : DictationPaths::Environment{})));
    if (!realWorker) {
      engine_->useLineSink(
          [this](const platform::Json& line) {
            sent_.push_back(line);
            return sinkAccepts_;
          },
          home_ / "worker");
    }
    return *session_;
  }

  // Builds the application around `d` through the composition root, with
  // take folders under the test's home.
  Dictation& assemble(Dictation& d) {
    AssemblyOptions options;
    options.temporaryRoot = home_ / "tmp";
    options.shortcutsPortalBus = shortcutsPortalBus_;
    options.lentKeyboard = lentKeyboard_;
    assembly_ = assembleApplication(d, platform::Keyboard::shared(), options);
    controller_ = &d;
    capture_ = &assembly_->capture();
    failed_ = &assembly_->failedRecordings();
    confirmation_ = &assembly_->confirmation();
    delivery_ = &assembly_->delivery();
    engine_ = &assembly_->engine();
    session_ = &assembly_->session();
    return d;
  }

  Dictation& dictation() { return session_ ? *controller_ : *controllers_.back(); }

  // Moves time in small steps, letting audio, notifications and timers run.
  void run(double seconds, const std::function<bool()>& until = nullptr) {
    for (double t = 0; t < seconds - 1e-9; t += 0.05) {
      clock_.advance(0.05);
      system_.waitForNotifications();
      loop_.drain();
      if (until && until()) return;
    }
  }

  // Real processes: pump the loop in real time while the clock moves along.
  bool pumpUntil(const std::function<bool()>& predicate, double realSeconds = 30) {
    const double deadline = platform::uptime() + realSeconds;
    int turns = 0;
    while (!predicate()) {
      if (platform::uptime() > deadline) return false;
      loop_.pumpOnce(0.02);
      if (++turns % 5 == 0) {
        clock_.advance(0.1);
        system_.waitForNotifications();
      }
    }
    return true;
  }

  // Real processes: the clock follows real time, so a delay the app keeps
  // (the clipboard's return after a paste) is as long for them as on a desktop.
  void runInRealTime(double seconds, const std::function<bool()>& until) {
    const double start = platform::uptime();
    double moved = 0;
    while (!until()) {
      const double elapsed = platform::uptime() - start;
      if (elapsed > seconds) return;
      if (elapsed - moved >= 0.05) {
        clock_.advance(elapsed - moved);
        moved = elapsed;
        system_.waitForNotifications();
        loop_.drain();
        continue;
      }
      loop_.pumpOnce(0.02);
    }
  }

  // Press, record `seconds`, press again.
  void recordTake(double seconds = 1.0) {
    dictation().take.setActivationSource("primary");
    dictation().toggle();
    ASSERT_TRUE(dictation().recording());
    run(seconds);
    dictation().toggle();
  }

  platform::Json result(const std::string& text, bool speech = true) {
    return platform::Json{{"id", dictation().take.id().string()}, {"text", text}, {"raw_text", text},
                          {"speech_detected", speech}};
  }

  void reply(const platform::Json& message) {
    engine_->receive(message);
    run(0.2);
  }

  std::size_t takeFolders() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home_ / "tmp")) {
      if (entry.path().filename().string().rfind("vemo-recording-", 0) == 0) ++count;
    }
    return count;
  }

  std::size_t keptRecordings() {
    const auto root = failed_->root();
    if (!std::filesystem::exists(root)) return 0;
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.path().extension() == ".wav") ++count;
    }
    return count;
  }

  std::shared_ptr<TestVoice> source_ = std::make_shared<TestVoice>();
  platform::AudioSystem system_;
  platform::SharedAudioSystemOverride override_;
  platform::StandInApplication front_{4242, "com.example.notes", "Notes"};
  std::unique_ptr<AppAssembly> assembly_;
  Dictation* controller_ = nullptr;
  CaptureController* capture_ = nullptr;
  FailedRecordings* failed_ = nullptr;
  PasteConfirmation* confirmation_ = nullptr;
  TextDelivery* delivery_ = nullptr;
  EngineWorker* engine_ = nullptr;
  TakeSession* session_ = nullptr;
  std::vector<platform::Json> sent_;
  bool sinkAccepts_ = true;
  // The session bus whose shortcuts portal the assembly asks (none: no portal).
  std::optional<std::string> shortcutsPortalBus_;
  // The desktop's keyboard and consent the application follows; none: the desktop types without asking.
  LentKeyboard* lentKeyboard_ = nullptr;
};

}  // namespace tavrin::testing
