// Presses, the start refusals in their order, stop and cancel of a take.
#include <gtest/gtest.h>

#include <unistd.h>

#include "controller/take_fixture.h"
#include "platform/system_words.h"

namespace tavrin::testing {
namespace {

// Follows a press from refusal to a sent or cancelled take. Each row of the refusal table puts the
// built fixture into a blocking state; the press must then leave a problem status, one log line
// with the code and no take folder. The later tests let the press through and end the take by a
// second press, an empty recording or a cancel. Replies count only for the current take, so a
// result that arrives after a cancel must change nothing.
struct RefusalCase {
  const char* name;
  std::function<void(TakeTest&)> arrange;
  // Passed to build() because it has to be settled before the fixture exists; everything else is
  // arranged afterwards.
  bool engineInstalled;
  const char* headline;
  const char* code;
};

class TakeRefusalTest : public TakeTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TakeRefusalTest, PressIsRefusedWithItsStatusAndCode) {
  const auto& c = GetParam();
  build(c.engineInstalled);
  // Runs after build(), since the rows reach into the live dictation and engine.
  c.arrange(*this);
  dictation().toggle();
  EXPECT_FALSE(dictation().recording());
  // The table's headline goes through say() as well, because the status line shows its output and
  // not the raw wording.
  EXPECT_EQ(dictation().statusLine.headline, platform::SystemWords::say(c.headline));
  EXPECT_EQ(dictation().statusLine.tone, StatusTone::problem);
  EXPECT_EQ(rawValue(dictation().take.outcome()), "activation-rejected");
  EXPECT_EQ(linesWith(std::string("reject reason=") + c.code).size(), 1U);
  EXPECT_EQ(takeFolders(), 0U);
}

// The order of the checks shows where two reasons apply at once: a busy take alone gives
// "busy-processing", but with the system suspended too the press reports
// "sleep-or-critical-memory". This application in front, recognised here with the test's own
// process id, is refused just like no front application at all.
INSTANTIATE_TEST_SUITE_P(
    Order, TakeRefusalTest,
    ::testing::Values(
        RefusalCase{"EngineMissing", [](TakeTest&) {}, false, "Finish setting up Tavrin", "engine-not-set-up"},
        RefusalCase{"MemoryPressure", [](TakeTest& t) { t.engine_->handleMemoryPressure({platform::MemoryPressureLevel::critical}); }, true,
                    "Your Mac is low on memory", "sleep-or-critical-memory"},
        // Sleep outranks a busy take.
        RefusalCase{"AsleepAndBusy",
                    [](TakeTest& t) {
                      t.dictation().lifecycle.systemSuspended = true;
                      t.dictation().setChild(true);
                    },
                    true, "Your Mac is low on memory", "sleep-or-critical-memory"},
        RefusalCase{"StillProcessing", [](TakeTest& t) { t.dictation().setChild(true); }, true,
                    "Still working on your last recording", "busy-processing"},
        RefusalCase{"MicrophoneDenied",
                    [](TakeTest&) {
                      platform::MicrophonePermission::shared().setStatus(platform::MicrophoneAuthorization::denied);
                    },
                    true, "Tavrin can't hear you yet", "microphone-permission"},
        RefusalCase{"NotTrusted", [](TakeTest&) { platform::AccessibilityTrust::shared().setTrusted(false); }, true,
                    "Tavrin can't type yet", "accessibility-permission"},
        RefusalCase{"NoFrontApplication", [](TakeTest&) { platform::StandInDesktop::shared().clearFront(); }, true,
                    "Click where you want to type first", "no-target-app"},
        RefusalCase{"FrontIsThisApplication",
                    [](TakeTest&) {
                      platform::RunningApplication self;
                      self.pid = static_cast<int>(::getpid());
                      self.bundleIdentifier = "com.test.tavrin";
                      platform::Workspace::shared().addRunningApplication(self);
                      platform::Workspace::shared().setFrontmostApplication(self);
                    },
                    true, "Click where you want to type first", "no-target-app"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TakeTest, UnknownRefusalHeadlineLogsOther) {
  auto& session = build();
  // The log code is derived from the headline, so a headline without a known code is logged as
  // "other". A new refusal needs its own mapping to be told apart in the log.
  session.rejectActivation("Something else", "", std::nullopt);
  EXPECT_EQ(linesWith("reject reason=other").size(), 1U);
}

TEST_F(TakeTest, PressStartsListeningAndSecondPressSendsTheTake) {
  build();
  dictation().take.setActivationSource("primary");
  dictation().toggle();
  ASSERT_TRUE(dictation().recording());
  // The source set above serves one press: the log has "primary", while the take already reads
  // "menu" again for the next press.
  EXPECT_EQ(dictation().take.activationSource(), "menu");
  EXPECT_EQ(dictation().statusLine.headline, "Listening…");
  EXPECT_EQ(takeFolders(), 1U);
  EXPECT_EQ(linesWith("press id=").size(), 1U);
  EXPECT_NE(linesWith("source=primary").size(), 0U);
  EXPECT_EQ(linesWith("recording start").size(), 1U);
  // The clock must move while recording. Without captured frames the second press would end the
  // take as "no-speech" and send nothing.
  run(1.0);
  dictation().toggle();
  EXPECT_FALSE(dictation().recording());
  EXPECT_TRUE(dictation().child());
  ASSERT_EQ(sent_.size(), 1U);
  EXPECT_EQ(sent_[0]["id"], dictation().take.id().string());
  // The worker reads its own copy inside its folder.
  const std::filesystem::path audio = sent_[0]["path"].get<std::string>();
  EXPECT_EQ(audio.parent_path(), home_ / "worker");
  EXPECT_TRUE(std::filesystem::exists(audio));
  EXPECT_EQ(dictation().statusLine.headline, "Working on it…");
  EXPECT_EQ(linesWith("capture   validate").size(), 1U);
}

TEST_F(TakeTest, EmptyRecordingReadsDidntHearAnything) {
  auto& session = build();
  dictation().toggle();
  ASSERT_TRUE(dictation().recording());
  session.stop();  // within the same instant: no frames
  EXPECT_EQ(rawValue(dictation().take.outcome()), "no-speech");
  EXPECT_EQ(dictation().statusLine.headline, "Didn't hear anything");
  // With no frames the take ends locally: no request is written, the folder is removed and child()
  // stays false, so the next press is not refused as busy.
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(takeFolders(), 0U);
  EXPECT_FALSE(dictation().child());
}

TEST_F(TakeTest, CancelWhileRecordingRemovesTheTakeAndTypesNothing) {
  build();
  dictation().toggle();
  run(0.5);
  const auto before = dictation().take.id();
  dictation().cancel();
  EXPECT_FALSE(dictation().recording());
  // Cancel gives the take a fresh id, so anything still under way for the old id no longer
  // matches.
  EXPECT_NE(dictation().take.id(), before);
  EXPECT_EQ(dictation().statusLine.headline, "Cancelled");
  EXPECT_EQ(dictation().statusLine.hint, "Nothing was typed");
  EXPECT_EQ(rawValue(dictation().take.outcome()), "cancelled");
  EXPECT_EQ(takeFolders(), 0U);
  EXPECT_EQ(linesWith("session   cancel").size(), 1U);
}

TEST_F(TakeTest, CancelWhileTranscribingMakesTheLateResultStale) {
  build();
  recordTake();
  ASSERT_TRUE(dictation().child());
  // Built before the cancel so that it carries the id of the take being cancelled; built
  // afterwards, it would not stand for a late reply.
  const auto late = result("too late");
  dictation().cancel();
  EXPECT_FALSE(dictation().child());
  reply(late);
  EXPECT_EQ(front_.text(), "");
  EXPECT_EQ(dictation().statusLine.headline, "Cancelled");
  EXPECT_EQ(rawValue(dictation().take.outcome()), "cancelled");
}

TEST_F(TakeTest, CancelWithNothingRunningLogsNothing) {
  build();
  dictation().cancel();
  // The status line answers every cancel, but the log line is written only when there was a take
  // to end.
  EXPECT_TRUE(linesWith("session   cancel").empty());
  EXPECT_EQ(dictation().statusLine.headline, "Cancelled");
}

}  // namespace
}  // namespace tavrin::testing
