/*
 * Sets a controller's recording, child and retry state, calls `refresh`, and reads what came of it
 * from `statusLine`, the presenter and the status file. The words shown depend on both the last
 * `refresh` and the activity flags, so the tests put the flags in place first and refresh after.
 * Outside work is replaced by small functions in `services`, which count calls or return a number
 * the test sets. Time moves only through `clock_`, so stamps can be compared exactly.
 */
#include "controller/status_presenter.h"
#include "controller_fixture.h"

namespace tavrin::testing {
namespace {

TEST_F(ControllerTest, FreshControllerHoldsItsInitialState) {
  Dictation& a = make();
  Dictation& b = make();
  EXPECT_EQ(a.statusLine.status, "Ready");
  EXPECT_EQ(a.statusLine.headline, "Ready");
  EXPECT_TRUE(a.statusLine.hint.empty());
  EXPECT_EQ(rawValue(a.take.outcome()), "idle");
  EXPECT_EQ(a.take.activationSource(), "menu");
  EXPECT_EQ(a.launch.singletonLock, -1);
  EXPECT_NE(a.take.id(), b.take.id());
  EXPECT_NE(a.recovery.previewRoot(), b.recovery.previewRoot());
}

TEST_F(ControllerTest, EndingWorkStampsTheQuietClock) {
  Dictation& controller = make();
  controller.setRecording(false);
  controller.setRecording(true);
  // Neither a stop with nothing running nor a start may leave a stamp; only work that really ends
  // counts.
  EXPECT_FALSE(controller.support.supportQuietSince.has_value());
  clock_.advance(5);
  controller.setRecording(false);
  ASSERT_TRUE(controller.support.supportQuietSince.has_value());
  // The clock moved 5 seconds during the recording, so a stamp taken at the start would differ
  // here.
  EXPECT_EQ(*controller.support.supportQuietSince, clock_.wallNow());

  // Emptied by hand, or the stamp from the recording would hide whether the child's end makes one
  // of its own.
  controller.support.supportQuietSince.reset();
  controller.setChild(true);
  controller.setChild(true);
  EXPECT_FALSE(controller.support.supportQuietSince.has_value());
  controller.setChild(false);
  EXPECT_TRUE(controller.support.supportQuietSince.has_value());
}

TEST_F(ControllerTest, EachToneIsShownWithTheStatusWord) {
  Dictation& controller = make();
  struct Case {
    StatusTone tone;
    bool recording;
    bool child;
    const char* word;
  };
  // The word follows the activity, not the tone: the `problem` row has a child running and reads
  // "Processing". Its tool tip is then "Processing · Head — H".
  for (const auto& c : {Case{StatusTone::ready, false, false, "Tavrin"}, Case{StatusTone::busy, true, false, "Recording"},
                        Case{StatusTone::problem, false, true, "Processing"}}) {
    controller.setRecording(c.recording);
    controller.setChild(c.child);
    controller.refresh("Head", "H", c.tone);
    EXPECT_EQ(controller.statusLine.tone, c.tone);
    EXPECT_EQ(controller.presenter().statusMenu().header.tone, c.tone);
    EXPECT_EQ(controller.presenter().accessibilityLabel(), c.word);
    EXPECT_EQ(controller.presenter().toolTip(), std::string(c.word) + " · Head — H");
  }
}

TEST_F(ControllerTest, SavedRecordingNoticeOnlyWhenIdleAndReady) {
  Dictation& controller = make();
  int waiting = 2;
  // Captures `waiting` by reference, so a later refresh sees a new count without a new hook.
  controller.services.capture.unresolvedRecoveryCount = [&] { return waiting; };
  controller.refresh("Ready", "", StatusTone::ready);
  EXPECT_EQ(controller.statusLine.status, "Ready — 2 saved recordings to review");
  EXPECT_EQ(controller.statusLine.action, std::optional<std::string>("manageFailedAudio"));
  // `base` keeps the hint as the caller gave it, apart from the notice.
  EXPECT_EQ(controller.statusLine.base.hint, "");

  waiting = 1;
  controller.refresh("Ready", "H", StatusTone::ready, "copyLastTranscript");
  // A hint that is already there takes the notice after a "·", and the count of one drops the
  // plural. The caller's own action wins over `manageFailedAudio`.
  EXPECT_EQ(controller.statusLine.hint, "H · 1 saved recording to review");
  EXPECT_EQ(controller.statusLine.action, std::optional<std::string>("copyLastTranscript"));

  struct Case {
    const char* headline;
    StatusTone tone;
    bool recording;
    bool child;
    bool retrying;
  };
  // `waiting` is still 1, and each row breaks just one condition: tone, headline, recording, child
  // or retry. A notice that shows up therefore points to the condition that was ignored.
  for (const auto& c : {Case{"Ready", StatusTone::busy, false, false, false}, Case{"Typed", StatusTone::ready, false, false, false},
                        Case{"Ready", StatusTone::ready, true, false, false}, Case{"Ready", StatusTone::ready, false, true, false},
                        Case{"Ready", StatusTone::ready, false, false, true}}) {
    controller.setRecording(c.recording);
    controller.setChild(c.child);
    if (c.retrying) {
      controller.recovery.startRetry("/tmp/x.wav");
    } else {
      controller.recovery.endRetry();
    }
    controller.refresh(c.headline, "", c.tone);
    EXPECT_EQ(controller.statusLine.hint, "") << c.headline;
    EXPECT_FALSE(controller.statusLine.action.has_value());
  }
  controller.setRecording(false);
  controller.setChild(false);
  controller.recovery.endRetry();
  controller.refresh("Ready", "", StatusTone::ready);
  waiting = 0;
  // Without arguments the last status is worked out again, so a notice left inside the stored text
  // would survive here.
  controller.refresh();
  EXPECT_EQ(controller.statusLine.status, "Ready");  // the count never accumulates
}

TEST_F(ControllerTest, StatusClickRunsTheActionOrTogglesWhenIdleAndReady) {
  Dictation& controller = make();
  int toggles = 0, copies = 0;
  controller.services.take.toggle = [&] { ++toggles; };
  controller.services.take.copyLastTranscript = [&] { ++copies; };
  controller.refresh("Working on it…", "", StatusTone::busy);
  controller.statusClicked();
  EXPECT_EQ(toggles, 0);
  controller.refresh("Couldn't type that", "", StatusTone::problem, "copyLastTranscript");
  controller.statusClicked();
  EXPECT_EQ(copies, 1);
  // A fresh controller already says "menu", so another source is set first to prove that the click
  // changes it.
  controller.take.setActivationSource("primary");
  controller.refresh("Ready", "", StatusTone::ready);
  controller.statusClicked();
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(controller.take.activationSource(), "menu");
}

TEST_F(ControllerTest, StatusFileShowsTheItemsText) {
  const auto file = home_ / "status.txt";
  statusFile_ = file;
  Dictation& controller = make();
  controller.refresh("Ready", "Tap Right ⌘ to dictate", StatusTone::ready);
  // The whole file is compared, so it must hold this one line with its newline and nothing from
  // earlier statuses.
  EXPECT_EQ(readFile(file), "Tavrin · Ready — Tap Right ⌘ to dictate\n");
}

}  // namespace
}  // namespace tavrin::testing
