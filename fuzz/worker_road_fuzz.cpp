// The worker's standard output through the application's own road: the
// composition root builds the controller, capture, delivery, engine worker and
// take session on a manual clock; each input records a short take, then the
// worker's bytes arrive in chunks of any size through the engine's line
// reader and reply handling. "$ID" in the bytes stands for the take's id, so
// replies can answer the take. Afterwards the clock runs past every deadline.
// Holds: every take ends (nothing is left recording or waiting on the worker),
// a take folder is left only with the recording it keeps, whatever reached
// the front application is UTF-8, and nothing is written outside the root.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_assembly.h"
#include "controller/dictation.h"
#include "foundation/diagnostics_log.h"
#include "fuzz_root.h"
#include "platform/audio/audio_system.h"
#include "platform/clock.h"
#include "platform/desktop/front_application.h"
#include "platform/keyboard/keyboard.h"
#include "platform/desktop/pasteboard.h"
#include "platform/desktop/permissions.h"
#include "platform/desktop/stand_in_desktop.h"
#include "platform/run_loop.h"
#include "platform/unicode.h"

namespace {

namespace fs = std::filesystem;
using tavrin::fuzz::FuzzRoot;
using tavrin::fuzz::require;

// A steady tone, loud enough to count as speech.
class Tone final : public tavrin::platform::SignalSource {
 public:
  void render(float* const* channels, std::uint32_t channelCount, std::uint32_t frames, double sampleRate,
              std::int64_t position) override {
    for (std::uint32_t c = 0; c < channelCount; ++c) {
      for (std::uint32_t k = 0; k < frames; ++k) {
        channels[c][k] = 0.4F * static_cast<float>(std::sin(2 * 3.14159265 * 300 * double(position + k) / sampleRate));
      }
    }
  }
};

void touchExecutable(const fs::path& path) {
  FuzzRoot::writeFile(path, "#!/bin/sh\nexit 1\n");
  fs::permissions(path, fs::perms::owner_all);
}

class Road {
 public:
  Road() : home_(FuzzRoot::shared().root() / "home"), system_(&clock_), audio_(system_), loopOverride_(loop_) {
    fs::create_directories(home_ / "tmp");
    fs::create_directories(home_ / "worker");
    fs::create_directories(home_ / "engine");
    touchExecutable(home_ / "engine" / "python");
    touchExecutable(home_ / "engine" / "worker.py");
    touchExecutable(home_ / "engine" / "tavrin-sandbox");
    FuzzRoot::writeFile(home_ / "engine.json", "{}");

    tavrin::platform::DeviceDescription mic;
    mic.id = 3;
    mic.uid = "BuiltInMic";
    mic.name = "Built-in Microphone";
    mic.transport = tavrin::platform::kTransportBuiltIn;
    mic.sampleRate = 16000;
    mic.inputChannels = 1;
    mic.source = std::make_shared<Tone>();
    system_.addDevice(mic);
    system_.setDefaultInput(3u);
    tavrin::platform::MicrophonePermission::shared().setStatus(tavrin::platform::MicrophoneAuthorization::authorized);
    tavrin::platform::AccessibilityTrust::shared().setTrusted(true);
    auto& desktop = tavrin::platform::StandInDesktop::shared();
    desktop.install();
    desktop.add(front_);
    desktop.bringToFront(front_);

    log_ = std::make_unique<tavrin::DiagnosticsLog>(home_ / "logs");
    tavrin::Dictation::Options options;
    options.arguments = std::vector<std::string>{"tavrin"};
    const fs::path engine = home_ / "engine";
    options.paths = tavrin::DictationPaths({{"VEMO_DICTATION_PYTHON", (engine / "python").string()},
                                            {"VEMO_DICTATION_WORKER", (engine / "worker.py").string()},
                                            {"VEMO_DICTATION_ROOT", engine.string()},
                                            {"VEMO_DICTATION_SANDBOX", (engine / "tavrin-sandbox").string()},
                                            {"VEMO_DICTATION_ENGINE_CONFIG", (home_ / "engine.json").string()},
                                            {"VEMO_DICTATION_DATA", (home_ / "data").string()}},
                                           home_.string(), std::nullopt, std::nullopt);
    options.log = log_.get();
    options.clock = &clock_;
    options.preferences = tavrin::platform::Preferences("com.fuzz.tavrin", home_ / "prefs");
    options.bundleInfo = tavrin::platform::Json{{"CFBundleIdentifier", "com.fuzz.tavrin"},
                                                {"CFBundleShortVersionString", "1.0"},
                                                {"CFBundleVersion", "1"}};
    dictation_ = std::make_unique<tavrin::Dictation>(std::move(options));
    tavrin::AssemblyOptions assembly;
    assembly.temporaryRoot = home_ / "tmp";
    // A restarted worker is the stand-in script that exits at once: wait little for it.
    assembly.reclaim = tavrin::ReclaimOptions{0.2, 0.5, 0.2, 0.001};
    assembly_ = tavrin::assembleApplication(*dictation_, tavrin::platform::Keyboard::shared(), assembly);
    assembly_->engine().useLineSink([](const tavrin::platform::Json&) { return true; }, home_ / "worker");
  }

  tavrin::Dictation& dictation() { return *dictation_; }
  tavrin::EngineWorker& engine() { return assembly_->engine(); }
  tavrin::platform::StandInApplication& front() { return front_; }

  void run(double seconds, double step) {
    for (double t = 0; t < seconds - 1e-9; t += step) {
      clock_.advance(step);
      system_.waitForNotifications();
      loop_.drain();
    }
  }

  // Take folders left behind that hold no recording.
  std::size_t emptyTakeFolders() const {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(home_ / "tmp")) {
      if (entry.path().filename().string().rfind("vemo-recording-", 0) != 0) continue;
      bool audio = false;
      for (const auto& file : fs::directory_iterator(entry.path())) {
        std::error_code error;
        audio = audio || (file.is_regular_file(error) && file.file_size(error) > 0);
      }
      if (!audio) ++count;
    }
    return count;
  }

 private:
  fs::path home_;
  tavrin::platform::ManualClock clock_;
  tavrin::platform::AudioSystem system_;
  tavrin::platform::SharedAudioSystemOverride audio_;
  tavrin::platform::RunLoop loop_{&clock_};
  tavrin::platform::MainRunLoopOverride loopOverride_;
  tavrin::platform::StandInApplication front_{4242, "com.example.notes", "Notes"};
  std::unique_ptr<tavrin::DiagnosticsLog> log_;
  std::unique_ptr<tavrin::Dictation> dictation_;
  std::unique_ptr<tavrin::AppAssembly> assembly_;
};

std::string withTakeId(std::string bytes, const std::string& id) {
  for (std::size_t at = bytes.find("$ID"); at != std::string::npos; at = bytes.find("$ID", at + id.size())) {
    bytes.replace(at, 3, id);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Road road;
  FuzzedDataProvider input(data, size);
  std::vector<std::size_t> cuts;
  const auto count = input.ConsumeIntegralInRange<std::size_t>(0, 8);
  for (std::size_t i = 0; i < count; ++i) cuts.push_back(input.ConsumeIntegralInRange<std::size_t>(1, 512));
  const bool stopFirst = input.ConsumeBool();

  road.front().setText("");
  auto& dictation = road.dictation();
  dictation.toggle();
  road.run(0.6, 0.05);
  if (stopFirst && dictation.recording()) dictation.toggle();
  const std::string stream = withTakeId(input.ConsumeRemainingBytesAsString(), dictation.take.id().string());

  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size(); ++i) {
    const std::size_t length = cuts.empty() ? stream.size() : cuts[i % cuts.size()];
    road.engine().receiveOutput(std::string_view(stream).substr(at, length));
    at += length;
    road.run(0.1, 0.05);
  }
  if (dictation.recording()) dictation.toggle();
  // Past the longest wait for a reply (180 s) and the timers after it.
  road.run(200, 5);

  require(!dictation.recording(), "a take still records after every deadline");
  require(!dictation.child(), "a take still waits on the worker after every deadline");
  // A recording that could not go to the recovery store stays in its take
  // folder for this session; a folder without one is a leak.
  require(road.emptyTakeFolders() == 0, "a take folder without a recording was left behind");
  require(tavrin::platform::isValidUtf8(road.front().text()), "the front application received text that is not UTF-8");
  FuzzRoot::shared().check();
  return 0;
}
