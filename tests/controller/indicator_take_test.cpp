// The floating indicator on the application's own road: a take through the
// stand-in desktop shows listening, working and the tick, with the start and
// stop cues; an unsure paste keeps the result pill, whose click copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/audio/sound_player.h"
#include "platform/bundle.h"
#include "take_fixture.h"

namespace tavrin::testing {
namespace {

using State = DictationIndicatorView::State;
using Request = platform::SoundRequest;

class IndicatorTakeTest : public TakeTest {
 protected:
  IndicatorTakeTest() {
    // The cue sounds the build made sit in the build's resources.
    platform::Bundle::overrideMainRoot(takeBuildDir());
    platform::SoundPlayer::clearJournal();
    platform::Screen::resetScreens();
  }
  ~IndicatorTakeTest() override { platform::Bundle::overrideMainRoot(std::nullopt); }

  IndicatorController& indicator() { return assembly_->indicator(); }
  bool shown() { return indicator().panel()->isVisible(); }

  std::vector<std::string> played() {
    std::vector<std::string> sounds;
    for (const Request& r : platform::SoundPlayer::journal()) {
      if (r.kind == Request::Kind::play) sounds.push_back(r.sound);
    }
    return sounds;
  }

  // Press, record, press again: the indicator's state while recording and after.
  void take(PasteJudgement judgement) {
    build();
    dictation().services.indicator.configure();
    confirmation_->pasteConfidenceOverride = judgement;
    dictation().take.setActivationSource("primary");
    dictation().toggle();
    ASSERT_TRUE(dictation().recording());
    EXPECT_TRUE(shown());
    EXPECT_EQ(indicator().view().state(), State::recording);
    run(1.0);
    dictation().toggle();
    EXPECT_EQ(indicator().view().state(), State::processing);
    reply(result("hello there"));
    run(0.2);
  }
};

TEST_F(IndicatorTakeTest, ATakeShowsRecordingProcessingThenSuccessWithBothCues) {
  take(PasteJudgement{true, "AXTextArea"});
  EXPECT_EQ(rawValue(dictation().take.outcome()), "paste-event-sent");
  EXPECT_EQ(indicator().view().state(), State::success);
  EXPECT_EQ(played(), (std::vector<std::string>{"Start.wav", "Stop.wav"}));
  EXPECT_EQ(dictation().runtimeStatus.document()["soundCuesReady"], true);
  run(0.6);
  EXPECT_FALSE(shown());
  EXPECT_EQ(indicator().displays(), 1);
}

// The stop cue belongs to a stop the user asked for, one main-queue turn later;
// a cancel ends the recording without it.
TEST_F(IndicatorTakeTest, OnlyAStopPlaysTheStopCueAndOnlyOnTheNextTurn) {
  build();
  dictation().services.indicator.configure();
  dictation().take.setActivationSource("primary");
  dictation().toggle();
  ASSERT_TRUE(dictation().recording());
  run(1.0);
  dictation().cancel();
  run(0.5);
  EXPECT_EQ(played(), (std::vector<std::string>{"Start.wav"}));

  dictation().toggle();
  ASSERT_TRUE(dictation().recording());
  run(1.0);
  dictation().toggle();
  EXPECT_EQ(played(), (std::vector<std::string>{"Start.wav", "Start.wav"})) << "not before the next turn";
  run(0.1);
  EXPECT_EQ(played(), (std::vector<std::string>{"Start.wav", "Start.wav", "Stop.wav"}));
}

// A microphone that stops delivering mid-take leaves the pill's waveform flat, not frozen.
TEST_F(IndicatorTakeTest, AStalledMicrophoneFlattensTheWaveform) {
  platform::DeviceDescription stalling;
  stalling.id = 4;
  stalling.uid = "StallingMic";
  stalling.name = "Stalling Microphone";
  stalling.transport = platform::kTransportBuiltIn;
  stalling.sampleRate = 16000;
  stalling.source = source_;
  stalling.stopsAfter = 0.5;
  system_.addDevice(stalling);
  system_.setDefaultInput(4u);
  build();
  dictation().services.indicator.configure();
  dictation().take.setActivationSource("primary");
  dictation().toggle();
  ASSERT_TRUE(dictation().recording());
  auto loudest = [this] {
    float most = 0;
    for (float v : indicator().view().waveform()) most = std::max(most, std::fabs(v));
    return most;
  };
  run(0.3);
  EXPECT_GT(loudest(), 0.01f) << "the input moves the waveform while it delivers";
  run(1.0);
  ASSERT_TRUE(dictation().recording());
  EXPECT_EQ(loudest(), 0.0f);
}

// No input device at all: the tap says so on the pill and in the status line
// at once, and the log names the real reason; nothing waits for a microphone
// to finish switching and no recording is saved, since none was made. While
// the sound server that lists the microphones is away, that is the reason.
struct NoInputCase {
  bool serverRunning;
  std::string hint;
};

class IndicatorNoInputTest : public IndicatorTakeTest, public ::testing::WithParamInterface<NoInputCase> {};

TEST_P(IndicatorNoInputTest, ATapWithNoMicrophoneAtAllSaysWhyOnThePillAndTheStatusLine) {
  const NoInputCase& c = GetParam();
  system_.removeDevice(3);
  system_.setDefaultInput(std::nullopt);
  system_.setServiceRunning(c.serverRunning);
  build();
  dictation().services.indicator.configure();
  dictation().take.setActivationSource("primary");
  for (int press = 0; press < 2; ++press) {
    SCOPED_TRACE(press);
    dictation().toggle();
    EXPECT_FALSE(dictation().recording());
    EXPECT_EQ(dictation().statusLine.headline, "Couldn't start recording");
    EXPECT_EQ(dictation().statusLine.hint, c.hint);
    EXPECT_EQ(rawValue(dictation().take.outcome()), "capture-failed");
    EXPECT_TRUE(shown());
    EXPECT_EQ(indicator().view().state(), State::notice);
    EXPECT_EQ(indicator().view().statusText(), std::optional<std::string>("Couldn't start recording \u00B7 " + c.hint));
    run(5.0);
    EXPECT_FALSE(shown());
  }
  EXPECT_EQ(linesWith("start-failed").size(), 2U);
  EXPECT_NE(linesWith("start-failed")[0].find("error=\"" + c.hint + "\""), std::string::npos);
  EXPECT_TRUE(linesWith("format-wait").empty());
  EXPECT_TRUE(linesWith("still switching").empty());
  EXPECT_TRUE(linesWith("recovery").empty());

  // The failure stands over the idle line (the worker's "Ready" once it has warmed up) ...
  dictation().refresh("Ready", dictation().readyHint(), StatusTone::ready);
  EXPECT_EQ(dictation().statusLine.headline, "Couldn't start recording");
  EXPECT_EQ(dictation().statusLine.hint, c.hint);
  // ... until a microphone is there again: then the line is "Ready" by itself.
  capture_->installInputListener();
  system_.setServiceRunning(true);
  platform::DeviceDescription mic;
  mic.id = 4;
  mic.uid = "mic";
  mic.name = "Pipe Microphone";
  mic.sampleRate = 16000;
  mic.inputChannels = 1;
  mic.source = source_;
  system_.addDevice(mic);
  system_.setDefaultInput(4u);
  run(1.0);
  EXPECT_EQ(dictation().statusLine.headline, "Ready");
  dictation().toggle();
  EXPECT_TRUE(dictation().recording()) << dictation().statusLine.status;
  dictation().toggle();
}

INSTANTIATE_TEST_SUITE_P(Reasons, IndicatorNoInputTest,
                         ::testing::Values(NoInputCase{true, "No microphone found"},
                                           NoInputCase{false, "The sound server isn't running"}));

// Every refusal shows on the pill, even the same one twice in a row with no take between.
TEST_F(IndicatorTakeTest, ARepeatedRefusalShowsAgain) {
  build();
  dictation().services.indicator.configure();
  platform::StandInDesktop::shared().clearFront();
  for (int press = 0; press < 2; ++press) {
    SCOPED_TRACE(press);
    dictation().toggle();
    ASSERT_EQ(dictation().statusLine.headline, "Click where you want to type first");
    EXPECT_TRUE(shown());
    EXPECT_EQ(indicator().view().state(), State::error);
    run(2.0);
    EXPECT_FALSE(shown());
  }
}

TEST_F(IndicatorTakeTest, AnUnsurePasteKeepsThePillEightSecondsAndAClickCopiesIt) {
  take(PasteJudgement{false, "AXGroup"});
  ASSERT_TRUE(confirmation_->resultPill);
  ASSERT_EQ(indicator().view().state(), State::result);
  platform::Pasteboard::general().clearContents();
  EXPECT_TRUE(indicator().view().accessibilityPerformPress());
  EXPECT_FALSE(confirmation_->restorePending());
  run(2.0);  // past any restore's delay: the copy stays
  EXPECT_EQ(platform::Pasteboard::general().stringForType(), std::optional<std::string>("hello there"));
  EXPECT_TRUE(indicator().view().resultCopied());
  run(1.5);
  EXPECT_FALSE(shown());
}

TEST_F(IndicatorTakeTest, AnUnsurePillThatIsNotClickedHidesAfterEightSeconds) {
  take(PasteJudgement{false, "AXGroup"});
  ASSERT_EQ(indicator().view().state(), State::result);
  run(7.5);
  EXPECT_TRUE(shown());
  run(1.0);
  EXPECT_FALSE(shown());
}

}  // namespace
}  // namespace tavrin::testing
