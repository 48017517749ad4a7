/*
 * Drives the indicator pill and its sound cues through whole takes on made-up screens and a manual
 * clock. A test fills in take_, calls updateIndicator, and checks the view's state, the panel's
 * frame and visibility, and the lines sent to the log hook. Time passes through wait, which steps
 * the clock and drains the run loop, so fades, dismissals and previews happen at known moments.
 * Screens, pointer, motion setting and sound journal are process-wide, so tests set or clear them
 * before relying on them. The cue tests need no controller: they compare sound requests or the
 * plays an output noted.
 */
#include <gtest/gtest.h>

#include "indicator/indicator_controller.h"
#include "platform/audio/sound_player.h"
#include "platform/clock.h"
#include "platform/ui/cursor.h"
#include "platform/ui/display_settings.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using platform::Rect;
using platform::Screen;
using State = DictationIndicatorView::State;
using Kind = DictationIndicatorView::ResultKind;

// Coordinates grow upwards from the bottom left: the strips beside the notch start at y 952 and
// end at 982, the top of the frame. They cover x 0 to 662 and 850 to 1512, which leaves a notch
// 188 wide between them.
Screen notchedScreen() {
  Screen s;
  s.frame = Rect(0, 0, 1512, 982);
  s.visibleFrame = Rect(0, 38, 1512, 906);
  s.safeAreaInsets.top = 30;
  s.auxiliaryTopRightArea = Rect(850, 952, 662, 30);
  s.auxiliaryTopLeftArea = Rect(0, 952, 662, 30);
  s.displayID = 1;
  return s;
}

Screen secondScreen() {
  Screen s;
  // The negative origin puts this screen to the left of the first and partly below it, so
  // placement code that assumes an origin of zero fails here. No notch areas are set.
  s.frame = Rect(-1920, -200, 1920, 1080);
  s.visibleFrame = Rect(-1920, -170, 1920, 1020);
  s.displayID = 2;
  return s;
}

struct LogLine {
  // Owned strings, because the hook receives string views that need not outlive the call.
  std::string component, event;
  DiagnosticFields fields;
};

class IndicatorControllerTest : public ::testing::Test {
 protected:
  IndicatorControllerTest() {
    // The screens must be in place before the controller is built and configured below.
    Screen::setScreens({notchedScreen(), secondScreen()});
    // A point on the notched screen, which makes it the one chooseIndicatorScreen picks until a
    // test moves the pointer.
    platform::Pointer::setLocation({700, 500});
    platform::DisplaySettings::setReduceMotion(false);
    IndicatorHooks hooks;
    // The hooks read the fixture's members at the time of the call, so a test changes take_ or
    // style_ and the next refresh sees it.
    hooks.take = [this] { return take_; };
    hooks.requestStyle = [this] { return style_; };
    hooks.cancelPendingClipboardRestore = [this] { ++restoresCancelled_; };
    hooks.copyText = [this](const std::string& text) -> std::optional<bool> {
      copied_.push_back(text);
      return copyWorks_;
    };
    hooks.log = [this](DiagnosticLevel, std::string_view c, std::string_view e, const DiagnosticFields& f) {
      lines_.push_back({std::string(c), std::string(e), f});
    };
    IndicatorOptions options;
    options.loop = &loop_;
    // No cue resolves to a file, so the controller tests play no sounds.
    options.cues = std::make_shared<DictationCues>([](std::string_view) { return std::nullopt; });
    indicator_ = std::make_unique<IndicatorController>(preferences_, std::move(hooks), options);
    indicator_->configureIndicator();
  }
  ~IndicatorControllerTest() override {
    // The controller goes first because it reacts to screen changes; resetting the screens while
    // it lived would make it lay out its panel again during teardown.
    indicator_.reset();
    Screen::resetScreens();
  }

  void wait(double seconds) {
    // Small steps let a timer that starts another one have it run at about the right time; a
    // single jump would bunch them together. The 1e-9 keeps rounding in the sum from adding an
    // extra step, and min shortens the last one, so 0.025 s runs as 0.01, 0.01 and 0.005.
    for (double t = 0; t < seconds - 1e-9; t += 0.01) {
      clock_.advance(std::min(0.01, seconds - t));
      loop_.drain();
    }
  }
  bool shown() const { return indicator_->panel()->isVisible(); }
  State state() const { return indicator_->view().state(); }

  // The order of these members matters: preferences_ needs the folder, loop_ needs the clock, and
  // indicator_ comes last because it uses them.
  testing::TempDir dir_;
  platform::Preferences preferences_{"test.indicator", dir_.path()};
  platform::ManualClock clock_;
  platform::RunLoop loop_{&clock_};
  IndicatorTake take_;
  std::string style_ = "default";
  std::optional<bool> copyWorks_ = true;
  int restoresCancelled_ = 0;
  std::vector<std::string> copied_;
  std::vector<LogLine> lines_;
  std::unique_ptr<IndicatorController> indicator_;
};

TEST_F(IndicatorControllerTest, TakeMovesThroughRecordingProcessingAndSuccess) {
  indicator_->chooseIndicatorScreen();
  take_.recording = true;
  take_.generation = "g1";
  indicator_->updateIndicator();
  EXPECT_TRUE(shown());
  EXPECT_EQ(state(), State::recording);
  EXPECT_EQ(indicator_->layoutMode(), "notch-top-right-wing");
  // The pill sits 8 to the right of the notch, at 850 + 8, and touches the top of the screen, at
  // 956 + 26 = 982.
  EXPECT_EQ(indicator_->panel()->frame(), Rect(858, 956, 96, 26));
  take_.recording = false;
  take_.inFlight = true;
  indicator_->updateIndicator();
  EXPECT_EQ(state(), State::processing);
  EXPECT_TRUE(indicator_->view().statusText()->ends_with("…"));
  take_.inFlight = false;
  take_.lastOutcome = "paste-event-sent";
  indicator_->updateIndicator();
  EXPECT_EQ(state(), State::success);
  // The tick is still visible after 0.2 s and gone by 0.5 s.
  wait(0.2);
  EXPECT_TRUE(shown());
  wait(0.3);
  EXPECT_FALSE(shown());
  // A second refresh of the same take shows nothing new.
  indicator_->updateIndicator();
  EXPECT_FALSE(shown());
}

TEST_F(IndicatorControllerTest, UnsurePasteKeepsTheResultPillEightSeconds) {
  // Assigning a whole take resets the fields not named, so recording and inFlight are false. The
  // outcome is the one that gave a success tick above; the unsure pill turns it into a result.
  take_ = {.generation = "g2", .lastOutcome = "paste-event-sent",
           .resultPill = IndicatorResultPill{"hello there", Kind::unsure, "g2"}};
  indicator_->updateIndicator();
  EXPECT_EQ(state(), State::result);
  EXPECT_EQ(indicator_->view().accessibility().label, "Tavrin may not have typed. Copy text");
  EXPECT_EQ(indicator_->view().accessibility().role, "button");
  // Just short of eight seconds; the further 0.4 s covers the end of the delay and the fade.
  wait(7.9);
  EXPECT_TRUE(shown());
  wait(0.4);
  EXPECT_FALSE(shown());
}

TEST_F(IndicatorControllerTest, ClickCopiesAndCancelsTheRestore) {
  take_ = {.generation = "g3", .lastOutcome = "paste-event-sent",
           .resultPill = IndicatorResultPill{"héllo", Kind::unsure, "g3"}};
  indicator_->updateIndicator();
  EXPECT_TRUE(indicator_->view().accessibilityPerformPress());
  EXPECT_EQ(copied_, std::vector<std::string>{"héllo"});
  // A pending restore would put the old clipboard back over the text just copied, so the click has
  // to cancel it.
  EXPECT_EQ(restoresCancelled_, 1);
  EXPECT_TRUE(indicator_->view().resultCopied());
  EXPECT_EQ(indicator_->view().accessibility().label, "Tavrin: copied");
  ASSERT_FALSE(lines_.empty());
  EXPECT_EQ(lines_.back().event, "pill-copy");
  EXPECT_EQ(lines_.back().fields[0].second, DiagnosticValue::b(true));
  // The logged length counts characters, not bytes: "héllo" has 5 characters but takes 6 bytes in
  // UTF-8.
  EXPECT_EQ(lines_.back().fields[1].second, DiagnosticValue::i(5));
  // Once copied, the pill no longer accepts a press, so a double click cannot copy twice.
  EXPECT_FALSE(indicator_->view().accessibilityPerformPress());
  wait(1.3);
  EXPECT_FALSE(shown());
}

TEST_F(IndicatorControllerTest, FailedCopyKeepsTheTextOneClickAway) {
  copyWorks_ = false;
  take_ = {.generation = "g4", .lastOutcome = "target-unavailable",
           .resultPill = IndicatorResultPill{"lost words", Kind::failed, "g4"}};
  indicator_->updateIndicator();
  EXPECT_EQ(state(), State::result);
  // Called directly, without the press that the previous test goes through.
  indicator_->copyResultFromPill();
  EXPECT_FALSE(indicator_->view().resultCopied());
  EXPECT_EQ(lines_.back().fields[0].second, DiagnosticValue::b(false));
  wait(5);
  EXPECT_TRUE(shown());  // the failed pill's own 10 s, not the copied 1 s
  copyWorks_ = true;
  indicator_->copyResultFromPill();
  EXPECT_TRUE(indicator_->view().resultCopied());
  wait(1.3);
  EXPECT_FALSE(shown());
}

TEST_F(IndicatorControllerTest, RulesOfTheMapping) {
  // Dead input: once per take, trimmed device name.
  take_ = {.recordingDeviceName = "  USB Mic \n", .generation = "g5", .lastOutcome = "dead-input"};
  indicator_->updateIndicator();
  EXPECT_EQ(indicator_->view().statusText(), "Tavrin heard nothing from USB Mic. Check the microphone.");
  int revision = indicator_->revision();
  indicator_->updateIndicator();
  // An unchanged revision shows that the second refresh did nothing, so it neither repeats the
  // message nor restarts its delay.
  EXPECT_EQ(indicator_->revision(), revision);
  wait(6.3);
  EXPECT_FALSE(shown());
  // Attention with an unsure pill: the error mark for 1.5 s.
  take_ = {.generation = "g6", .lastOutcome = "focus-changed",
           .resultPill = IndicatorResultPill{"x", Kind::unsure, "g6"}};
  indicator_->updateIndicator();
  EXPECT_EQ(state(), State::error);
  // A calibration shows a tick even with a pill of the same take.
  take_ = {.generation = "g7", .lastOutcome = "calibration-saved",
           .resultPill = IndicatorResultPill{"x", Kind::unsure, "g7"}};
  indicator_->updateIndicator();
  EXPECT_EQ(state(), State::success);
  // showResultText off: an unsure pill shows nothing, never the success tick.
  preferences_.set("showResultText", false);
  take_ = {.generation = "g8", .lastOutcome = "paste-event-sent",
           .resultPill = IndicatorResultPill{"x", Kind::unsure, "g8"}};
  indicator_->updateIndicator();
  EXPECT_FALSE(shown());
  // Idle hides at once.
  take_ = {};
  indicator_->updateIndicator();
  EXPECT_FALSE(shown());
}

TEST_F(IndicatorControllerTest, StyleNoticeThenPillUnlessANewTakeStarts) {
  // Set before the refresh that finishes the take, so the notice is shown first and the result
  // pill waits behind it.
  indicator_->setStyleNotice("Not sure about: kudai");
  take_ = {.generation = "g9", .lastOutcome = "paste-event-sent",
           .resultPill = IndicatorResultPill{"x", Kind::unsure, "g9"}};
  indicator_->updateIndicator();
  EXPECT_EQ(state(), State::notice);
  wait(1.6);
  EXPECT_EQ(state(), State::result);
  indicator_->setStyleNotice("Written as Email");
  take_ = {.generation = "g10", .lastOutcome = "paste-event-sent",
           .resultPill = IndicatorResultPill{"x", Kind::unsure, "g10"}};
  indicator_->updateIndicator();
  // Recording begins while the notice is still up. When the notice's time runs out, the waiting
  // pill must not cover the recording state.
  take_.recording = true;
  indicator_->updateIndicator();
  wait(1.6);
  EXPECT_EQ(state(), State::recording);
}

TEST_F(IndicatorControllerTest, DismissalDuringADragWaitsForTheDrop) {
  take_ = {.generation = "g11", .lastOutcome = "paste-event-sent",
           .resultPill = IndicatorResultPill{"x", Kind::unsure, "g11"}};
  indicator_->updateIndicator();
  indicator_->indicatorDragBegan();
  EXPECT_EQ(indicator_->layoutMode(), "dragging");
  // The pill grows by 3 % while held: 116 × 1.03 = 119.48, rounded to 119.
  EXPECT_EQ(indicator_->panel()->frame().width(), std::round(116 * 1.03));
  indicator_->indicatorDragMoved({-400, -300});
  // Past the eight seconds of the unsure pill. It stays fully opaque, so the fade has not begun
  // under the pointer either.
  wait(8.5);
  EXPECT_TRUE(shown());
  EXPECT_EQ(indicator_->panel()->alphaValue(), 1.0);
  indicator_->indicatorDragEnded();
  EXPECT_EQ(indicator_->layoutMode(), "custom");
  EXPECT_EQ(lines_.back().event, "moved");
  EXPECT_EQ(lines_.back().fields[1].second, DiagnosticValue::s("drag"));
  // The dropped place is stored as text after a "custom:" prefix.
  EXPECT_TRUE(preferences_.stringForKey("indicatorPosition")->starts_with("custom:"));
  // The drop does not hide the pill at once: it settles back to its resting size first, and the
  // delayed dismissal completes by 0.7 s.
  wait(0.3);
  EXPECT_TRUE(shown());
  EXPECT_EQ(indicator_->panel()->frame().width(), 116);  // back to its resting size
  wait(0.4);
  EXPECT_FALSE(shown());
}

TEST_F(IndicatorControllerTest, DropNearTheTopRemovesTheStoredPlace) {
  preferences_.set("indicatorPosition", "bottom");
  indicator_->chooseIndicatorScreen();
  take_.recording = true;
  indicator_->updateIndicator();
  EXPECT_EQ(indicator_->panel()->frame(), Rect(708, 54, 96, 26));
  indicator_->indicatorDragBegan();
  // The numbers are pill centres: (906, 969) beside the notch and (756, 67) at the bottom. The
  // offset (155, 892) therefore drops it 5 to the right of the notch place and 10 below it, near
  // enough to snap there.
  indicator_->indicatorDragMoved({906 - 756 + 5, 969 - 67 - 10});
  indicator_->indicatorDragEnded();
  // The default place is expressed by having no stored value, so snapping to it erases the key
  // instead of writing a name.
  EXPECT_FALSE(preferences_.contains("indicatorPosition"));
  EXPECT_EQ(indicator_->layoutMode(), "notch-top-right-wing");
}

TEST_F(IndicatorControllerTest, SizeChangeAnimatesUnlessReduceMotion) {
  take_.recording = true;
  indicator_->updateIndicator();
  indicator_->setIndicatorSize("expanded");
  // Still the old width straight after the call; the frame changes only as the loop runs.
  EXPECT_EQ(indicator_->panel()->frame().width(), 96);  // animating
  wait(0.2);
  // The left edge at 858 and the top at 944 + 38 = 982 stay put, so the pill grows to the right
  // and downwards.
  EXPECT_EQ(indicator_->panel()->frame(), Rect(858, 944, 139, 38));
  platform::DisplaySettings::setReduceMotion(true);
  indicator_->setIndicatorSize("compact");
  // With reduced motion the final frame is set within the call, with no wait.
  EXPECT_EQ(indicator_->panel()->frame(), Rect(858, 956, 96, 26));
  indicator_->setIndicatorSize("compact");
  int changes = 0;
  for (const LogLine& line : lines_) changes += line.event == "change" ? 1 : 0;
  // Three calls, two entries: choosing the size already in use is not logged as a change.
  EXPECT_EQ(changes, 2);
}

// A long notice widens the pill; its text shows only once the pill has the
// width it was laid out for, never cut off by the narrower pill on the way.
TEST_F(IndicatorControllerTest, ALongNoticeWaitsForTheWidthItNeeds) {
  take_.recording = true;
  indicator_->updateIndicator();
  const double narrow = indicator_->panel()->frame().width();
  take_.recordingNotice = "No sound from USB Audio Device. Check the microphone";
  indicator_->updateIndicator();
  ASSERT_EQ(state(), State::notice);
  EXPECT_EQ(indicator_->panel()->frame().width(), narrow);  // animating
  EXPECT_TRUE(indicator_->view().textHeld());
  wait(0.2);
  EXPECT_GT(indicator_->panel()->frame().width(), narrow);
  EXPECT_FALSE(indicator_->view().textHeld());
}

TEST_F(IndicatorControllerTest, PlacementPreviewAndScreens) {
  indicator_->setIndicatorPositionChoice("bottom");
  // Choosing a place while idle shows the pill there as a preview, which ends by itself within 2.3
  // s.
  EXPECT_TRUE(shown());
  wait(2.0);
  wait(0.3);
  EXPECT_FALSE(shown());
  indicator_->setIndicatorPositionChoice("custom");
  // A bare "custom" carries no place, so the choice is ignored and the stored value stays.
  EXPECT_EQ(preferences_.stringForKey("indicatorPosition"), "bottom");
  // The pointer on the second screen; then that screen goes away.
  platform::Pointer::setLocation({-1000, 300});
  indicator_->chooseIndicatorScreen();
  take_.recording = true;
  indicator_->updateIndicator();
  // Centred on the second screen, at -1008 + 48 = -960, and 16 above its visible bottom of -170.
  EXPECT_EQ(indicator_->panel()->frame(), Rect(-1008, -154, 96, 26));
  Screen::setScreens({notchedScreen()});
  // The change of screens alone moves the pill, without a refresh: 54 is 16 above the first
  // screen's visible bottom of 38.
  EXPECT_EQ(indicator_->panel()->frame().minY(), 54);
  Screen::setScreens({});
  // With no screen left the pill hides, although the take is still recording.
  EXPECT_FALSE(shown());
}

// The animation steps only while the pill shows: a hidden pill leaves no
// timer on the loop, so an idle application is not woken 30 times a second.
TEST_F(IndicatorControllerTest, TheAnimationTimerRunsOnlyWhileThePillShows) {
  EXPECT_EQ(loop_.pendingTimerCount(), 0u) << "a configured, hidden pill keeps a timer";
  take_.recording = true;
  indicator_->updateIndicator();
  ASSERT_TRUE(shown());
  std::array<float, 40> start{};
  // Full bars give the animation something to lower; a waveform already at zero could not show
  // whether it runs.
  start.fill(1.0f);
  indicator_->view().setWaveform(start);
  wait(0.1);
  EXPECT_LT(indicator_->view().waveform()[0], 1.0f) << "the shown pill is not animated";
  take_.recording = false;
  indicator_->updateIndicator();
  wait(1.0);
  ASSERT_FALSE(shown());
  EXPECT_EQ(loop_.pendingTimerCount(), 0u) << "the hidden pill still ticks";
  // A second start proves that the timer stopped on hiding is created again.
  take_.recording = true;
  indicator_->updateIndicator();
  indicator_->view().setWaveform(start);
  wait(0.1);
  EXPECT_LT(indicator_->view().waveform()[0], 1.0f) << "the pill shown again is not animated";
}

TEST_F(IndicatorControllerTest, TickEasesTheWaveformAndTurnsTheSpinner) {
  take_.inFlight = true;
  indicator_->updateIndicator();
  std::array<float, 40> start{};
  start.fill(1.0f);
  indicator_->view().setWaveform(start);
  // Ticks are called by hand and the clock stands still, so the count is exact. After eight the
  // bar is still above zero; the ninth brings it to exactly zero instead of letting it shrink
  // without end.
  for (int i = 0; i < 8; ++i) indicator_->tick();
  EXPECT_GT(indicator_->view().waveform()[0], 0.0f);
  indicator_->tick();
  EXPECT_EQ(indicator_->view().waveform()[0], 0.0f);
  // Each tick turns the spinner by 0.18, so nine give 1.62.
  EXPECT_NEAR(indicator_->view().phase(), 9 * 0.18, 1e-9);
}

// The cue sounds the build made, among the bundle's resources.
std::optional<std::filesystem::path> builtCue(std::string_view name) {
  // Without this variable no cue is found, and tests that need both sounds fail at their ready
  // check.
  const char* build = std::getenv("TAVRIN_BUILD_DIR");
  if (!build) return std::nullopt;
  std::filesystem::path path = std::filesystem::path(build) / "Resources" / (std::string(name) + ".wav");
  if (!std::filesystem::exists(path)) return std::nullopt;
  return path;
}

using Request = platform::SoundRequest;

TEST(DictationCuesTest, StartPausesStopAndPlaysFromTheBeginning) {
  platform::SoundPlayer::clearJournal();
  DictationCues cues(builtCue);
  ASSERT_TRUE(cues.ready());
  cues.play(DictationCues::Cue::start);
  cues.play(DictationCues::Cue::start);
  cues.play(DictationCues::Cue::stop);
  // Building the cues loads and prepares both sounds, Start before Stop. Every play then pauses
  // the other sound first and starts its own from 0, so the repeated start cue begins again.
  std::vector<Request> expected = {
      {Request::Kind::load, "Start.wav"}, {Request::Kind::prepare, "Start.wav"},
      {Request::Kind::load, "Stop.wav"},  {Request::Kind::prepare, "Stop.wav"},
      {Request::Kind::pause, "Stop.wav"}, {Request::Kind::play, "Start.wav", 0},
      {Request::Kind::pause, "Stop.wav"}, {Request::Kind::play, "Start.wav", 0},
      {Request::Kind::pause, "Start.wav"}, {Request::Kind::play, "Stop.wav", 0}};
  EXPECT_EQ(platform::SoundPlayer::journal(), expected);
}

TEST(DictationCuesTest, AMissingStopSoundLeavesThatCueSilent) {
  platform::SoundPlayer::clearJournal();
  DictationCues cues([](std::string_view name) { return name == "Stop" ? std::nullopt : builtCue(name); });
  EXPECT_FALSE(cues.ready());
  cues.play(DictationCues::Cue::stop);
  std::vector<Request> journal = platform::SoundPlayer::journal();
  // Load and prepare for Start, then the pause. The stop cue still silences Start even though it
  // has no sound of its own to play.
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal.back(), (Request{Request::Kind::pause, "Start.wav"}));
}

// An output that notes what it was asked to play and can be switched off.
class NotedOutput final : public platform::SoundOutput {
 public:
  struct Play {
    std::string sound;
    double volume;
    double from;
    bool operator==(const Play&) const = default;
  };
  bool canPlay() const override { return running; }
  std::optional<Playback> play(std::shared_ptr<const Sound> sound, double volume, double from) override {
    // Nothing is noted while switched off, so plays counts only what was really accepted.
    if (!running) return std::nullopt;
    plays.push_back({sound->name, volume, from});
    // Handles count up from 1, so a test can tell which play is still sounding.
    sounding.push_back(++last);
    return last;
  }
  void stop(Playback playback) override { std::erase(sounding, playback); }

  bool running = true;
  std::vector<Play> plays;
  // Handles leave this list only through stop; a sound does not end by itself here, which makes
  // any overlap visible.
  std::vector<Playback> sounding;
  Playback last = 0;
};

// Where the cues are heard through an output, they are ready only while it
// can play; each plays whole at full volume from its start, and the other
// stops when one starts.
TEST(DictationCuesTest, ThroughAnOutputTheyAreReadyWhileItCanPlayAndNeverOverlap) {
  NotedOutput output;
  // Declared after output and before cues, so on leaving the test the cues go first and the output
  // outlives its installation.
  platform::SoundOutput::Installation installed(output);
  DictationCues cues(builtCue);
  EXPECT_TRUE(cues.ready());
  cues.play(DictationCues::Cue::start);
  ASSERT_EQ(output.plays.size(), 1U);
  EXPECT_EQ(output.plays[0], (NotedOutput::Play{"Start.wav", 1.0, 0}));
  cues.play(DictationCues::Cue::stop);
  EXPECT_EQ(output.plays.back(), (NotedOutput::Play{"Stop.wav", 1.0, 0}));
  EXPECT_EQ(output.sounding, std::vector<platform::SoundOutput::Playback>{2}) << "the start cue still sounds";
  cues.play(DictationCues::Cue::stop);
  // Restarting the same cue is play number 3, and number 2 had to be stopped for it to sound
  // alone.
  EXPECT_EQ(output.sounding, std::vector<platform::SoundOutput::Playback>{3}) << "a restart overlaps itself";

  output.running = false;
  EXPECT_FALSE(cues.ready());
  cues.play(DictationCues::Cue::start);
  // Still the three plays from before: the cue asked for while the output was off was dropped.
  EXPECT_EQ(output.plays.size(), 3U);
  output.running = true;
  // Readiness follows the output at the time of asking, so the same cues recover without being
  // rebuilt.
  EXPECT_TRUE(cues.ready());
}

TEST_F(IndicatorControllerTest, PreviewRunsOnceThroughItsStates) {
  indicator_->previewIndicatorAndSounds();
  EXPECT_TRUE(indicator_->previewRunning());
  EXPECT_EQ(state(), State::recording);
  int revision = indicator_->revision();
  // Neither a second preview nor a refresh may disturb the one running. The take is idle, so a
  // refresh that was not ignored would hide the pill.
  indicator_->previewIndicatorAndSounds();
  indicator_->updateIndicator();
  EXPECT_EQ(indicator_->revision(), revision);
  // The recording part is over by 8.05 s, the processing part by 11.05 s, and the whole preview by
  // 11.75 s.
  wait(8.05);
  EXPECT_EQ(state(), State::processing);
  wait(3.0);
  EXPECT_EQ(state(), State::success);
  wait(0.7);
  EXPECT_FALSE(indicator_->previewRunning());
  EXPECT_FALSE(shown());
}

}  // namespace
}  // namespace tavrin
