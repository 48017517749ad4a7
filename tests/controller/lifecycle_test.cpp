// Quitting, sleep and wake on the application's own road: what quitting keeps
// or asks about, how it answers, and how an outside interruption ends a take.
#include <filesystem>

#include "controller/take_fixture.h"
#include "platform/desktop/app_lifecycle.h"
#include "platform/desktop/workspace.h"
#include "platform/ui/alert.h"
#include "platform/system_words.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// Drives quitting, sleep and wake against a built application. A test that posts a workspace
// notification calls build() first and installObservers() next, because the observers belong to
// the engine that build() sets up.
class LifecycleTest : public TakeTest {
 protected:
  void installObservers() { dictation().services.engine.installLifecycleObservers(); }
  void post(platform::WorkspaceNotification name) {
    platform::Workspace::shared().post(name);
    // Gives the loop a moment to work through what the notification set going, so the checks after
    // post() see the settled state.
    run(0.1);
  }
  // Asks the application directly and hands back its answer. Nothing is ended by this, so a test
  // that needs the last step calls applicationWillTerminate() itself.
  platform::TerminateReply quit() { return dictation().applicationShouldTerminate(); }
  // A take folder held as the session-only recording.
  fs::path sessionRecording() {
    // The audio gets a folder of its own, since discarding removes the whole take folder and not
    // just the file.
    const fs::path audio = home_ / "tmp/vemo-recording-held/audio.caf";
    writeFile(audio, "held audio");
    dictation().recovery.keptForSession(audio);
    return audio;
  }
};

TEST(QuitKeepsClipTest, BusyAlwaysKeepsAndRecordingNeedsAPeakOfAtLeastThreeHundredths) {
  struct Case {
    bool recording, busy;
    float peak;
    bool keeps;
  };
  // The limit itself counts as loud enough: 0.02 is dropped and 0.03 is kept. A peak of 1.0 keeps
  // nothing when no take is recording or in work, and a busy take is kept even at peak 0.
  for (const Case& c : {Case{false, false, 1.0f, false}, Case{true, false, 0.02f, false},
                        Case{true, false, 0.03f, true}, Case{false, true, 0.0f, true}, Case{true, true, 0.0f, true}}) {
    EXPECT_EQ(Dictation::quitKeepsClip(c.recording, c.busy, c.peak), c.keeps)
        << c.recording << c.busy << c.peak;
  }
}

TEST_F(LifecycleTest, AnIdleQuitAnswersNowWithOneQuitLine) {
  build();
  EXPECT_EQ(quit(), platform::TerminateReply::now);
  const auto lines = linesWith("app       quit");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("session_audio_discarded=false model_loaded=false busy=false"), std::string::npos);
  EXPECT_TRUE(linesWith("quit-kept").empty());
  EXPECT_TRUE(platform::Alert::history().empty());
}

// Runs the same take twice, first at amplitude 0.01, which must leave no clip, then at 0.4, which
// must leave one.
TEST_F(LifecycleTest, QuittingWhileRecordingKeepsTheClipOnlyAboveTheQuietPeak) {
  for (const float amplitude : {0.01f, 0.4f}) {
    SCOPED_TRACE(amplitude);
    // The application of the previous round goes first, so that build() starts a fresh one on the
    // source with its new amplitude.
    assembly_.reset();
    source_->amplitude = amplitude;
    build();
    dictation().toggle();
    run(1.0);
    ASSERT_TRUE(dictation().recording());
    // Lines logged in an earlier round may still be there, so the check below counts only what
    // this quit adds.
    const std::size_t before = linesWith("recovery  quit-kept").size();
    EXPECT_EQ(quit(), platform::TerminateReply::now);
    dictation().applicationWillTerminate();
    const bool kept = amplitude > 0.03f;
    EXPECT_EQ(keptRecordings(), kept ? 1U : 0U);
    EXPECT_EQ(linesWith("recovery  quit-kept").size() - before, kept ? 1U : 0U);
    EXPECT_FALSE(dictation().recording());
    // Empties the store, so that a clip kept in one round can't be counted in the next, whatever
    // the order of the amplitudes.
    fs::remove_all(failed_->root());
  }
}

TEST_F(LifecycleTest, QuittingDuringACalibrationTakeKeepsNothing) {
  build();
  dictation().toggle();
  run(1.0);
  // Set only once the take is running, so the check covers a recording that is under way and is
  // still not worth keeping.
  dictation().checks.calibrationActive = true;
  EXPECT_FALSE(dictation().quitKeepsCurrentClip());
  quit();
  EXPECT_EQ(keptRecordings(), 0U);
}

TEST_F(LifecycleTest, ASessionOnlyRecordingIsRemovedOnlyAfterQuitAndDiscard) {
  build();
  const fs::path audio = sessionRecording();
  // The answer has to be scripted before quit(), because the question is asked and answered inside
  // that call.
  platform::Alert::scriptResponse(platform::ModalResponse::alertFirstButtonReturn);  // Cancel
  EXPECT_EQ(quit(), platform::TerminateReply::cancel);
  // Cancelling must leave both the file and the reference to it, or the second quit below would
  // have nothing to ask about.
  EXPECT_TRUE(fs::exists(audio));
  EXPECT_EQ(dictation().recovery.sessionFailedAudio(), audio);
  EXPECT_EQ(linesWith("app       quit-cancelled reason=session-recording").size(), 1U);
  // The space after "quit" matters: without it the search would also find the quit-cancelled line
  // counted just above.
  EXPECT_TRUE(linesWith("app       quit ").empty());
  ASSERT_EQ(platform::Alert::history().size(), 1U);
  EXPECT_EQ(platform::Alert::history()[0].messageText, "Quit and discard session recording?");
  EXPECT_EQ(platform::Alert::history()[0].buttonTitles, (std::vector<std::string>{"Cancel", "Quit and Discard"}));

  platform::Alert::scriptResponse(platform::ModalResponse::alertSecondButtonReturn);  // Quit and Discard
  EXPECT_EQ(quit(), platform::TerminateReply::now);
  EXPECT_FALSE(fs::exists(audio.parent_path()));
  EXPECT_FALSE(dictation().recovery.sessionFailedAudio());
  EXPECT_EQ(linesWith("session_audio_discarded=true").size(), 1U);
}

// The answer covers the recording it asked about: one that took its place
// while the question showed is asked about before anything is removed.
TEST_F(LifecycleTest, ASessionRecordingThatCameWhileTheQuestionShowedIsAskedAboutToo) {
  build();
  const fs::path first = sessionRecording();
  const fs::path second = home_ / "tmp/vemo-recording-later/audio.caf";
  int asked = 0;
  // "Quit and Discard" to the first question, while a later take's recording
  // takes its place; "Cancel" to the second.
  platform::Alert::setResponder([&](const platform::Alert&) {
    // The first question makes asked 1, so the code below swaps in the second recording and agrees
    // to discard. The second question makes it 2 and gets Cancel.
    if (++asked > 1) return platform::ModalResponse::alertFirstButtonReturn;
    writeFile(second, "later audio");
    dictation().recovery.keptForSession(second);
    return platform::ModalResponse::alertSecondButtonReturn;
  });
  EXPECT_EQ(quit(), platform::TerminateReply::cancel);
  EXPECT_EQ(platform::Alert::history().size(), 2U);
  EXPECT_TRUE(fs::exists(second));
  EXPECT_EQ(dictation().recovery.sessionFailedAudio(), second);
  EXPECT_TRUE(linesWith("app       quit ").empty());

  // Asked again and agreed: the one asked about goes.
  platform::Alert::setResponder(nullptr);
  // With the responder gone, the scripted answer counts again: the second button, Quit and
  // Discard.
  platform::Alert::scriptResponse(platform::ModalResponse::alertSecondButtonReturn);
  EXPECT_EQ(quit(), platform::TerminateReply::now);
  EXPECT_FALSE(fs::exists(second.parent_path()));
  // By the time an answer was acted on, the second recording had taken the place of the first, so
  // neither quit removes the first file.
  EXPECT_TRUE(fs::exists(first));
}

TEST_F(LifecycleTest, ARecordingKeptForTheSessionWhileQuittingIsNotDeletedUnasked) {
  build();
  // The store cannot take the clip: it stays in its take folder for this run.
  writeFile(failed_->root(), "not a folder");
  dictation().toggle();
  run(1.0);
  EXPECT_EQ(quit(), platform::TerminateReply::now);
  // Nothing was held for the session before this quit; the clip became held only while quitting.
  // That is why no question appears and why the audio must outlast both quit steps.
  const auto held = dictation().recovery.sessionFailedAudio();
  ASSERT_TRUE(held);
  dictation().applicationWillTerminate();
  EXPECT_TRUE(fs::exists(*held));
  EXPECT_TRUE(platform::Alert::history().empty());
  EXPECT_EQ(linesWith("session_audio_discarded=false").size(), 1U);
}

TEST_F(LifecycleTest, QuittingWithAWorkerAnswersLaterAndRepliesOnceItStopped) {
  build();
  recordTake();
  ASSERT_TRUE(dictation().child());
  std::function<void()> stopped;
  dictation().services.engine.workerExists = [] { return true; };
  // Stands in for stopping the worker by storing the completion instead of running it, so the test
  // decides when the worker has stopped. A call without a completion must not overwrite the stored
  // one.
  dictation().services.termination.stopWorker = [&stopped](std::function<void()> completion) {
    if (completion) stopped = std::move(completion);
  };
  // This test goes through the shared lifecycle instead of quit(), since the later reply is given
  // there.
  auto& lifecycle = platform::AppLifecycle::shared();
  lifecycle.setDelegate(&dictation());
  lifecycle.terminate();
  EXPECT_TRUE(lifecycle.awaitingTerminateReply());
  EXPECT_TRUE(dictation().lifecycle.terminating);
  EXPECT_EQ(keptRecordings(), 1U) << "a take in flight keeps its clip whatever its peak";
  EXPECT_NE(linesWith("recovery  quit-kept").at(0).find("busy=true"), std::string::npos);
  ASSERT_TRUE(stopped);
  // Plays the worker's end: only now may the held-back answer arrive and the application finish.
  stopped();
  run(0.1);
  EXPECT_TRUE(lifecycle.hasTerminated());
  EXPECT_EQ(linesWith("app       exit").size(), 1U);
  // The lifecycle object is shared between tests, so it must not keep pointing at this test's
  // application.
  lifecycle.setDelegate(nullptr);
}

TEST_F(LifecycleTest, SleepWhileIdleStopsNothingButSaysWhy) {
  build();
  installObservers();
  EXPECT_EQ(linesWith("recording input-listeners installed=2").size(), 1U);
  post(platform::WorkspaceNotification::willSleep);
  EXPECT_EQ(linesWith("system    sleep recording=false busy=false").size(), 1U);
  const auto interrupted = linesWith("session   interrupted");
  ASSERT_EQ(interrupted.size(), 1U);
  // An idle sleep costs no audio, so the line is logged without a warning; the test with a take in
  // flight expects WARN.
  EXPECT_EQ(interrupted[0].find("WARN"), std::string::npos);
  EXPECT_NE(interrupted[0].find(platform::SystemWords::say("Your Mac went to sleep")), std::string::npos) << interrupted[0];
  EXPECT_TRUE(dictation().lifecycle.systemSuspended);
  EXPECT_EQ(dictation().statusLine.headline, platform::SystemWords::say("Your Mac went to sleep"));
  EXPECT_EQ(dictation().statusLine.hint, "Recording stopped · start again when ready");
  EXPECT_EQ(dictation().lastDiagnostic(), platform::Json::object());

  dictation().preferences.set("memoryPolicy", "low-memory");  // no model load on wake
  post(platform::WorkspaceNotification::didWake);
  EXPECT_FALSE(dictation().lifecycle.systemSuspended);
  EXPECT_EQ(dictation().statusLine.headline, "Ready");
}

TEST_F(LifecycleTest, SleepDuringATakeKeepsItsAudioAndMakesLateRepliesStale) {
  build();
  installObservers();
  recordTake();
  ASSERT_TRUE(dictation().child());
  // Prepared while the take still waits for its words and delivered after the sleep has ended it,
  // so that nothing may be typed.
  const auto late = result("too late");
  post(platform::WorkspaceNotification::willSleep);
  EXPECT_FALSE(dictation().child());
  EXPECT_EQ(keptRecordings(), 1U);
  EXPECT_EQ(dictation().statusLine.headline, platform::SystemWords::say("Your Mac went to sleep"));
  EXPECT_EQ(dictation().statusLine.hint, TakeSession::savedHint);
  EXPECT_EQ(dictation().statusLine.base.action, "manageFailedAudio");
  EXPECT_EQ(dictation().lastDiagnostic().value("code", ""), "session-interrupted");
  EXPECT_NE(linesWith("session   interrupted").at(0).find("WARN"), std::string::npos);
  reply(late);
  EXPECT_EQ(front_.text(), "");
}

TEST_F(LifecycleTest, AnInterruptionWhileQuittingLeavesTheTakeAlone) {
  auto& session = build();
  dictation().toggle();
  run(0.5);
  // Sets the flag by hand instead of calling quit(), so the take is still running when the
  // interruption comes and must neither be stopped nor logged.
  dictation().lifecycle.terminating = true;
  session.interrupted("Microphone disconnected");
  EXPECT_TRUE(dictation().recording());
  EXPECT_TRUE(linesWith("session   interrupted").empty());
}

TEST_F(LifecycleTest, AMicrophoneTestRestartsTwiceAfterInputChangesThenStops) {
  build();
  platform::DeviceDescription other;
  other.id = 4;
  other.uid = "USBMic";
  other.name = "USB Microphone";
  other.sampleRate = 16000;
  other.inputChannels = 1;
  // Both microphones share one source, so switching between them changes the device but not the
  // sound.
  other.source = source_;
  system_.addDevice(other);
  auto& test = assembly_->microphoneTest();
  test.toggle();
  ASSERT_TRUE(test.active());
  // Each step must be a real change: the default input goes from 3 to 4 and back to 3, using up
  // both restarts.
  for (const unsigned device : {4u, 3u}) {
    run(0.2);
    system_.setDefaultInput(device);
    run(0.2);
    EXPECT_TRUE(test.active()) << device;
  }
  EXPECT_EQ(linesWith("microphone test-restart reason=input-reconfigured attempt=1").size(), 1U);
  EXPECT_EQ(linesWith("attempt=2").size(), 1U);
  // The third change, to 4 again. Restarts that worked don't reset the count, so this one ends the
  // test.
  system_.setDefaultInput(4u);
  run(0.2);
  EXPECT_FALSE(test.active());
  EXPECT_EQ(dictation().statusLine.headline, "Microphone test stopped");
  EXPECT_EQ(dictation().statusLine.hint, "Your microphone changed");
  EXPECT_TRUE(linesWith("attempt=3").empty());
}

TEST_F(LifecycleTest, AMicrophoneTestWhoseInputIsGoneTriesOnceThenStops) {
  build();
  auto& test = assembly_->microphoneTest();
  test.toggle();
  ASSERT_TRUE(test.active());
  run(0.2);
  // Removes the input in use with no other to fall back on, so the single restart attempt can't
  // succeed.
  system_.removeDevice(3u);
  run(0.2);
  EXPECT_EQ(linesWith("microphone test-restart reason=input-reconfigured attempt=1").size(), 1U);
  EXPECT_FALSE(test.active()) << "a restart with no input left must end the test";
  EXPECT_EQ(dictation().statusLine.headline, "Microphone test stopped");
}

TEST_F(LifecycleTest, TheTakeCleanupSparesTheEmergencyRecoveryFolder) {
  build();
  dictation().toggle();
  run(0.5);
  // With exactly one take folder there, the first entry of the directory listing below can be
  // taken as this take's folder.
  ASSERT_EQ(takeFolders(), 1U);
  const fs::path folder = fs::directory_iterator(home_ / "tmp")->path();
  dictation().preferences.set("emergencyRecoveryFolder", folder.string());
  // Cancelling cleans up after the take, and the preference must already name the folder by then
  // for it to be spared.
  dictation().cancel();
  EXPECT_TRUE(fs::exists(folder));
}

}  // namespace
}  // namespace tavrin::testing
