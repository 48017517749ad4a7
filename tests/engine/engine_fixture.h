// A controller with an engine worker on a private home folder: the real
// sandbox tool, the laid-out stand-in engine (or a fake worker script the test
// writes), a manual clock on the main run loop, and helpers that pump the loop
// while real processes do their part.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_assembly.h"
#include "controller/dictation.h"
#include "engine/engine_worker.h"
#include "platform/desktop/app_lifecycle.h"
#include "platform/desktop/login_item.h"
#include "platform/desktop/permissions.h"
#include "platform/desktop/workspace.h"
#include "platform/ui/application.h"
#include "support/desktop_reset.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

inline std::filesystem::path buildDir() { return std::getenv("TAVRIN_BUILD_DIR"); }

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() : loopOverride_(loop_) {
    resetDesktop();
    std::filesystem::create_directories(home_ / "tmp");
    std::filesystem::create_directories(home_ / "data");
    writeScript({"hello there"});
  }
  ~EngineTest() override {
    assembly_.reset();
    dictation_.reset();
    resetDesktop();
  }

  static void resetDesktop() { testing::resetDesktop(); }

  // The script of the deterministic recogniser, one take per line.
  void writeScript(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    writeFile(home_ / "script.txt", text);
    writeFile(home_ / "engine.json",
              "{\"recognizer\": \"script\", \"script\": \"" + (home_ / "script.txt").string() + "\"}");
  }

  // A fake worker: Python run by the system interpreter under the sandbox.
  void useFakeWorker(const std::string& source) {
    writeFile(home_ / "fake_worker.py", source);
    environment_["VEMO_DICTATION_WORKER"] = (home_ / "fake_worker.py").string();
  }

  void useRealRecogniser() { environment_.erase("VEMO_DICTATION_ENGINE_CONFIG"); }

  DictationPaths::Environment baseEnvironment() const {
    return {{"VEMO_DICTATION_PYTHON", (buildDir() / "engine/.venv/bin/python").string()},
            {"VEMO_DICTATION_WORKER", (buildDir() / "engine/worker.py").string()},
            {"VEMO_DICTATION_ROOT", (buildDir() / "engine").string()},
            {"VEMO_DICTATION_SANDBOX", (buildDir() / "tavrin-sandbox").string()},
            {"VEMO_DICTATION_ENGINE_CONFIG", (home_ / "engine.json").string()},
            {"VEMO_DICTATION_DATA", (home_ / "data").string()}};
  }

  // The application's road (the composition root) with the take's reply
  // handling replaced by a list of the replies.
  EngineWorker& make() {
    for (const auto& [key, value] : baseEnvironment()) environment_.try_emplace(key, value);
    if (!log_) log_ = std::make_unique<DiagnosticsLog>(home_ / "logs");
    Dictation::Options dictationOptions;
    dictationOptions.arguments = std::vector<std::string>{"tavrin"};
    dictationOptions.paths = DictationPaths(environment_, home_.path().string(), std::nullopt, std::nullopt);
    dictationOptions.log = log_.get();
    dictationOptions.clock = &clock_;
    dictationOptions.preferences = platform::Preferences("com.test.tavrin", home_ / "prefs");
    dictationOptions.bundleInfo = platform::Json{{"CFBundleIdentifier", "com.test.tavrin"}};
    assembly_.reset();
    dictation_ = std::make_unique<Dictation>(std::move(dictationOptions));
    AssemblyOptions options;
    options.temporaryRoot = home_ / "tmp";
    assembly_ = assembleApplication(*dictation_, platform::Keyboard::shared(), options);
    engine_ = &assembly_->engine();
    EngineWorker::TakeHooks hooks;
    hooks.workerMessage = [this](const platform::Json& reply) { replies_.push_back(reply); };
    engine_->setTakeHooks(std::move(hooks));
    return *engine_;
  }

  // Pumps the main loop until the predicate holds; the manual clock moves 0.1 s
  // every few turns so the group check keeps running (the watchdog is 150 s away).
  bool pumpUntil(const std::function<bool()>& predicate, double realSeconds = 30) {
    const double deadline = platform::uptime() + realSeconds;
    int turns = 0;
    while (!predicate()) {
      if (platform::uptime() > deadline) return false;
      loop_.pumpOnce(0.02);
      if (++turns % 5 == 0) clock_.advance(0.1);
    }
    return true;
  }

  bool waitReady() {
    return pumpUntil([this] { return engine_->workerReady(); });
  }
  bool waitStopped() {
    return pumpUntil([this] { return !engine_->shuttingDown(); });
  }

  platform::Json request(const std::string& id, const std::filesystem::path& audio) {
    return platform::Json{{"id", id}, {"path", audio.string()}, {"language", "en"}};
  }

  // A 16 kHz mono 16-bit WAV of a tone (speech for the energy test) or silence.
  static std::string toneWav(double seconds, bool loud = true);

  std::vector<std::string> logLines() {
    log_->flushSync();
    std::vector<std::string> lines;
    std::istringstream in(readFile(log_->directory() / DiagnosticsLog::fileName));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> linesWith(const std::string& piece) {
    std::vector<std::string> found;
    for (const auto& line : logLines()) {
      if (line.find(piece) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  // Lines of one event: "<time> <LEVEL> <component> <event> fields...".
  std::vector<std::string> events(const std::string& component, const std::string& event) {
    std::vector<std::string> found;
    for (const auto& line : logLines()) {
      std::istringstream words(line);
      std::string time, level, c, e;
      words >> time >> level >> c >> e;
      if (c == component && e == event) found.push_back(line);
    }
    return found;
  }

  std::string lastEvent(const std::string& component, const std::string& event) {
    const auto found = events(component, event);
    return found.empty() ? std::string() : found.back();
  }

  TempDir home_;
  platform::ManualClock clock_;
  platform::RunLoop loop_{&clock_};
  platform::MainRunLoopOverride loopOverride_;
  DictationPaths::Environment environment_;
  std::unique_ptr<DiagnosticsLog> log_;
  std::unique_ptr<Dictation> dictation_;
  std::unique_ptr<AppAssembly> assembly_;
  EngineWorker* engine_ = nullptr;
  std::vector<platform::Json> replies_;
};

inline std::string EngineTest::toneWav(double seconds, bool loud) {
  const auto frames = static_cast<std::uint32_t>(seconds * 16000);
  auto le = [](std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
  };
  std::string wav = "RIFF" + le(36 + frames * 2, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(16000, 4) +
                    le(32000, 4) + le(2, 2) + le(16, 2) + "data" + le(frames * 2, 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    // A low tone with a slow swell: loud enough to count as speech by energy.
    const double sample = loud ? 0.3 * std::sin(2 * 3.14159265 * 180 * i / 16000.0) : 0.0;
    wav += le(static_cast<std::uint16_t>(static_cast<std::int16_t>(sample * 32767)), 2);
  }
  return wav;
}

}  // namespace tavrin::testing
