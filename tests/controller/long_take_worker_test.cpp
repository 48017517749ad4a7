// Long dictation end to end with the real stand-in worker under the sandbox:
// the microphone plays frequency-coded tone bursts (burst n names the number
// n), so the typed text must list every burst once, in order.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "controller/take_fixture.h"
#include "platform/ui/alert.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_view.h"

namespace tavrin::testing {
namespace {

using platform::Json;

// Burst n (from 1) is 0.6 s of 300 + 25 n Hz, then 0.4 s of quiet.
class BurstVoice final : public platform::SignalSource {
 public:
  void render(float* const* channels, std::uint32_t channelCount, std::uint32_t frames, double sampleRate,
              std::int64_t position) override {
    for (std::uint32_t k = 0; k < frames; ++k) {
      const double t = double(position + k) / sampleRate;
      const double n = std::floor(t) + 1;
      const double x = t - std::floor(t) < 0.6 ? 0.3 * std::sin(2 * M_PI * (300 + 25 * n) * t) : 0.0;
      for (std::uint32_t c = 0; c < channelCount; ++c) channels[c][k] = float(x);
    }
  }
};

class LongTakeWorkerTest : public TakeTest {
 protected:
  LongTakeWorkerTest() {
    platform::DeviceDescription mic;
    mic.id = 5;
    mic.uid = "Bursts";
    mic.name = "Burst microphone";
    mic.transport = platform::kTransportBuiltIn;
    mic.sampleRate = 16000;
    mic.inputChannels = 1;
    mic.source = std::make_shared<BurstVoice>();
    system_.addDevice(mic);
    system_.setDefaultInput(5u);
  }

  void buildWithBursts(const Json& config) {
    writeFile(home_ / "engine.json", config.dump());
    auto environment = installedEngine();
    environment["VEMO_DICTATION_SUPPORTS_MODE"] = "true";
    environment["VEMO_DICTATION_SUPPORTS_LEGACY_PROFILES"] = "false";
    system_.waitForNotifications();
    Dictation& d = make({"tavrin"}, paths(environment));
    AssemblyOptions options;
    options.temporaryRoot = home_ / "tmp";
    assembly_ = assembleApplication(d, platform::Keyboard::shared(), options);
    controller_ = &d;
    capture_ = &assembly_->capture();
    failed_ = &assembly_->failedRecordings();
    engine_ = &assembly_->engine();
    session_ = &assembly_->session();
  }

  ~LongTakeWorkerTest() override {
    if (engine_) {
      engine_->shutdownWorker();
      pumpUntil([this] { return !engine_->shuttingDown(); });
    }
  }

  // Records `seconds` on the manual clock, or until `until` holds; a live
  // piece in flight is answered (in real time) before the clock moves on, as
  // a worker keeping up would.
  void recordBursts(double seconds, const std::function<bool()>& until = nullptr) {
    dictation().take.setActivationSource("primary");
    dictation().toggle();
    ASSERT_TRUE(dictation().recording());
    ASSERT_TRUE(pumpUntil([this] { return engine_->workerReady(); }));
    for (double t = 0; t < seconds && !(until && until()); t += 0.05) {
      clock_.advance(0.05);
      system_.waitForNotifications();
      loop_.drain();
      const auto& run = session_->progressive().run();
      const double deadline = platform::uptime() + 20;
      while (run && run->inFlight() && platform::uptime() < deadline) loop_.pumpOnce(0.02);
    }
  }

  std::string logTail() {
    std::string tail;
    const auto lines = logLines();
    for (std::size_t i = lines.size() > 25 ? lines.size() - 25 : 0; i < lines.size(); ++i) tail += lines[i] + "\n";
    return tail;
  }

  bool stopAndWaitForText() {
    dictation().toggle();
    return pumpUntil([this] { return !dictation().child() && !front_.text().empty(); }, 60);
  }

  // The typed numbers, which must run on by one from the first.
  static bool everyBurstOnceInOrder(const std::string& text, int atLeast) {
    std::istringstream in(text);
    std::vector<int> numbers;
    for (int n = 0; in >> n;) numbers.push_back(n);
    if (int(numbers.size()) < atLeast || numbers.front() > 2) return false;
    for (std::size_t k = 1; k < numbers.size(); ++k) {
      if (numbers[k] != numbers[k - 1] + 1) return false;
    }
    return true;
  }

  double finalAudioSeconds() {
    const auto submits = linesWith("live_pieces=");
    if (submits.empty()) return -1;
    std::smatch match;
    const std::regex field("final_audio_s=([0-9.]+)");
    return std::regex_search(submits.back(), match, field) ? std::stod(match[1]) : -1;
  }
};

TEST_F(LongTakeWorkerTest, ASeventyFiveSecondTakeIsTranscribedInLivePiecesAndTypedOnce) {
  buildWithBursts({{"recognizer", "bursts"}});
  recordBursts(75);
  // Live pieces were committed while the user spoke.
  EXPECT_GE(linesWith("segment   result").size(), 2U);
  ASSERT_TRUE(stopAndWaitForText());
  EXPECT_TRUE(everyBurstOnceInOrder(front_.text(), 74)) << front_.text() << "\n" << logTail();
  // The final piece covers only the audio after the last cut.
  const double finalSeconds = finalAudioSeconds();
  EXPECT_GT(finalSeconds, 0);
  EXPECT_LE(finalSeconds, 31.0);
  EXPECT_TRUE(linesWith("fallback-whole").empty());
}

TEST_F(LongTakeWorkerTest, ALostSessionFallsBackToTheWholeFileAndTypesTheTextOnce) {
  buildWithBursts({{"recognizer", "bursts"}, {"live_busy", 1}, {"final_replies", {{{"error", "segment session lost"}}}}});
  recordBursts(32);
  ASSERT_TRUE(stopAndWaitForText());
  EXPECT_EQ(linesWith("fallback-whole").size(), 1U);
  EXPECT_TRUE(everyBurstOnceInOrder(front_.text(), 31)) << front_.text();
}

// The worker's whole process group dies mid-take after two committed pieces:
// the long recording is adopted into the store, and a retry of it brings back
// every number once, offered in the panel and never typed.
TEST_F(LongTakeWorkerTest, AKilledWorkerGroupKeepsTheWholeTakeAndARetryRecoversEveryNumber) {
  buildWithBursts({{"recognizer", "bursts"}});
  const double started = clock_.now();
  recordBursts(90, [this] { return linesWith("segment   result").size() >= 2; });
  ASSERT_EQ(linesWith("segment   result").size(), 2U) << logTail();
  ASSERT_TRUE(pumpUntil([this] { return !session_->progressive().run()->inFlight(); }));
  const double recorded = clock_.now() - started;
  const auto group = engine_->verifiedWorkerGroup();
  ASSERT_TRUE(group);
  ASSERT_EQ(::kill(-*group, SIGKILL), 0);

  ASSERT_TRUE(pumpUntil([this] { return !dictation().recording() && !linesWith("worker    recover").empty(); }))
      << logTail();
  EXPECT_EQ(linesWith("worker    exit").size(), 1U);
  EXPECT_EQ(dictation().statusLine.headline, "Couldn't type that");
  EXPECT_EQ(dictation().statusLine.hint, "Your recording is saved. Click to try again");
  ASSERT_EQ(keptRecordings(), 1U) << logTail();
  EXPECT_EQ(linesWith("recovery  save").size(), 1U);
  EXPECT_NE(linesWith("recovery  save").front().find("long=true"), std::string::npos);
  EXPECT_TRUE(front_.text().empty());

  std::string recovered;
  platform::Alert::setResponder([&recovered](const platform::Alert& alert) {
    if (alert.messageText != "Recovered transcript") return platform::ModalResponse::alertFirstButtonReturn;
    auto* scroll = dynamic_cast<platform::ScrollView*>(alert.accessoryView.get());
    auto* text = scroll != nullptr ? dynamic_cast<platform::TextView*>(scroll->documentView()) : nullptr;
    if (text != nullptr) recovered = text->string();
    return platform::ModalResponse::alertSecondButtonReturn;  // Close
  });
  // The restarted worker is ready before settings-like actions are allowed again.
  ASSERT_TRUE(pumpUntil([this] { return engine_->workerReady() && dictation().canChangeSettings(); }));
  dictation().perform("retryLastSavedAudio");
  const bool offered = pumpUntil([&recovered] { return !recovered.empty(); }, 60);
  platform::Alert::setResponder(nullptr);
  ASSERT_TRUE(offered) << logTail();
  EXPECT_TRUE(everyBurstOnceInOrder(recovered, static_cast<int>(recorded) - 2)) << recovered << "\n" << recorded;
  EXPECT_EQ(dictation().statusLine.headline, "Text recovered");
  EXPECT_TRUE(front_.text().empty()) << "a retry types nothing";
  EXPECT_EQ(keptRecordings(), 1U);
}

}  // namespace
}  // namespace tavrin::testing
