/*
 * Checks how ShortcutRecorder turns key events into a captured shortcut, a refusal or a cancel.
 * start() makes it listen, feed() answers each event and moves the phase, and use() hands over the
 * captured spec and returns to idle. A modifier press waits as pending until its release, so a
 * result depends on the events before it and each table row gets a new recorder.
 */
#include "shortcut/shortcut_recorder.h"
#include "platform/keyboard/key_words.h"
#include "platform/system_words.h"

#include <gtest/gtest.h>

#include "sample_shortcuts.h"

namespace tavrin {
namespace {

using namespace samples;
using Result = ShortcutRecorder::Result;
using Phase = ShortcutRecorder::Phase;

struct RefusalRow {
  const char* what;
  ShortcutEvent event;
  // Empty means the event is not refused, whether it captures, cancels or is ignored.
  std::optional<std::string_view> line;
};

TEST(ShortcutRecorderRefusals, OneEventIntoAFreshListeningRecorder) {
  // Esc goes two ways: alone it cancels, with Command it is refused. Caps Lock is refused both
  // when it switches on and when it switches off.
  const std::vector<RefusalRow> rows = {
      {"letter A", down(0), ShortcutSpec::typingReason},
      {"digit 1", down(18), ShortcutSpec::typingReason},
      {"Space", down(49), ShortcutSpec::typingReason},
      {"Return", down(36), ShortcutSpec::typingReason},
      {"Tab", down(48), ShortcutSpec::typingReason},
      {"Shift+A", down(0, kShift | kLeftShiftBit), ShortcutSpec::typingReason},
      {"Caps Lock", ShortcutEvent::flagsEvent(57, 0x10000), ShortcutSpec::capsReason},
      {"Caps Lock off", ShortcutEvent::flagsEvent(57, 0), ShortcutSpec::capsReason},
      {"Esc with Command", down(53, kCommand), ShortcutSpec::escapeReason},
      {"Command+Space", down(49, kCommand), ShortcutSpec::systemReason},
      {"Command+Q", down(12, kCommand), ShortcutSpec::systemReason},
      {"Command+Tab", down(48, kCommand), ShortcutSpec::systemReason},
      {"Command+W", down(13, kCommand), ShortcutSpec::systemReason},
      {"Command+C", down(8, kCommand), ShortcutSpec::systemReason},
      {"Control+Space", down(49, kControl), ShortcutSpec::systemReason},
      {"Command+Shift+3", down(20, kCommand | kShift), ShortcutSpec::systemReason},
      {"Command+Shift+4", down(21, kCommand | kShift), ShortcutSpec::systemReason},
      {"Command+Shift+5", down(23, kCommand | kShift), ShortcutSpec::systemReason},
      {"key without a name", down(10, kCommand), ShortcutSpec::unknownReason},
      {"Option+Space", down(49, kOption), std::nullopt},
      {"Command+Shift+D", down(2, kCommand | kShift), std::nullopt},
      {"F5", down(96), std::nullopt},
      {"Shift+F1", down(122, kShift), std::nullopt},
      {"Command+Option+A", down(0, kCommand | kOption), std::nullopt},
      {"plain Esc cancels", down(53), std::nullopt},
      {"a repeat is ignored", down(0, 0, true), std::nullopt},
      {"modifier press waits", press(54), std::nullopt},
      {"mouse click", ShortcutEvent::otherEvent(), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto line = refusal(row.event);
    EXPECT_EQ(line.has_value(), row.line.has_value());
    // A difference in presence has already failed above; this guard keeps the dereferences valid.
    if (line && row.line) {
      // The expected constant goes through say() and then fromMacNotation(), because the recorder
      // returns the line as the user reads it.
      EXPECT_EQ(*line, platform::KeyWords::fromMacNotation(platform::SystemWords::say(*row.line)));  // this desktop's words
    }
  }
}

struct Feed {
  ShortcutEvent event;
  Result expected;
};

struct Scenario {
  const char* what;
  std::vector<Feed> feeds;
  // Checked apart from the results, because a none result can leave the recorder idle, listening
  // or captured.
  Phase finalPhase;
};

TEST(ShortcutRecorderSequences, CaptureRulesStepByStep) {
  // A second modifier spoils the pending tap, so Command with Option captures nothing. A combo is
  // captured at key-down, and the release of its modifier adds nothing. After a capture, plain Esc
  // still cancels, but Esc with Command is ignored.
  const std::vector<Scenario> scenarios = {
      {"lone right Option tap keeps its side",
       {{press(61), Result::none()}, {release(61), Result::captured(tap(61))}},
       Phase::captured(tap(61))},
      {"Command and Option together capture nothing",
       {{press(55), Result::none()},
        {press(58, kCommand | kLeftCommandBit), Result::none()},
        {release(58, kCommand | kLeftCommandBit), Result::none()},
        {release(55), Result::none()}},
       Phase::listening()},
      {"Command then D captures Command+D once",
       {{press(55), Result::none()},
        {down(2, kCommand | kLeftCommandBit), Result::captured(comboSpec(2, kCommand))},
        {release(55), Result::none()}},
       Phase::captured(comboSpec(2, kCommand))},
      {"F5 then Esc cancels",
       {{down(96), Result::captured(comboSpec(96, 0))}, {down(53), Result::cancelled()}},
       Phase::idle()},
      {"after a capture other keys change nothing",
       {{down(96), Result::captured(comboSpec(96, 0))},
        {down(97), Result::none()},
        {press(61), Result::none()},
        {release(61), Result::none()},
        {down(53, kCommand), Result::none()}},
       Phase::captured(comboSpec(96, 0))},
      {"a key between press and release of a modifier clears the pending tap",
       {{press(61), Result::none()}, {down(0, kOption | 0x40), Result::captured(comboSpec(0, kOption))}},
       Phase::captured(comboSpec(0, kOption))},
      {"a refused key keeps listening, a pending tap is dropped",
       {{press(61), Result::none()},
        {down(0), Result::refused(std::string(ShortcutSpec::typingReason))},
        {release(61), Result::none()}},
       Phase::listening()},
      {"Fn tap", {{press(63), Result::none()}, {release(63), Result::captured(tap(63))}}, Phase::captured(tap(63))},
      {"plain Esc while listening cancels", {{down(53), Result::cancelled()}}, Phase::idle()},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.what);
    ShortcutRecorder recorder;
    recorder.start();
    for (std::size_t i = 0; i < scenario.feeds.size(); ++i) {
      SCOPED_TRACE("event " + std::to_string(i));
      EXPECT_EQ(recorder.feed(scenario.feeds[i].event), scenario.feeds[i].expected);
    }
    EXPECT_EQ(recorder.phase, scenario.finalPhase);
  }
}

TEST(ShortcutRecorderSequences, IdleIgnoresEverything) {
  ShortcutRecorder recorder;
  // Includes Esc, which cancels in the listening and captured phases but must give none here.
  for (const auto& event : {down(96), down(53), press(61), release(61), ShortcutEvent::otherEvent()}) {
    EXPECT_EQ(recorder.feed(event), Result::none());
  }
  EXPECT_FALSE(recorder.isActive());
}

TEST(ShortcutRecorderSequences, ReservedBackupRefusedAndReasonKeptUntilCapture) {
  ShortcutRecorder recorder;
  // Key 49 with Control and Option is a valid combo without this reservation, so the refusal below
  // comes from reserved alone.
  recorder.reserved = ReservedCombo{49, kControl | kOption};
  recorder.start();
  EXPECT_EQ(recorder.feed(down(49, kControl | kOption)),
            Result::refused(std::string(ShortcutSpec::backupReason)));
  // The refusal stays readable after feed() returns, and listening goes on so that another key can
  // be tried.
  EXPECT_EQ(recorder.reason, std::string(ShortcutSpec::backupReason));
  EXPECT_TRUE(recorder.isListening());
  // The same modifiers with key 2 pass, so a reservation has to match the key code too. The
  // capture clears the reason but keeps the reservation.
  EXPECT_EQ(recorder.feed(down(2, kControl | kOption)), Result::captured(comboSpec(2, kControl | kOption)));
  EXPECT_FALSE(recorder.reason);
  EXPECT_TRUE(recorder.reserved);

  // Record again listens afresh; Use this hands over and ends.
  recorder.again();
  EXPECT_TRUE(recorder.isListening());
  // With nothing captured, use() returns empty and must leave the phase alone.
  EXPECT_FALSE(recorder.use());
  EXPECT_TRUE(recorder.isListening());
  // The press alone captures nothing; the release completes the tap that use() then returns.
  recorder.feed(press(62));
  recorder.feed(release(62));
  EXPECT_EQ(recorder.use(), tap(62));
  EXPECT_EQ(recorder.phase, Phase::idle());
  // A leftover pending press could pair with a release in the next recording.
  EXPECT_FALSE(recorder.pending);
}

}  // namespace
}  // namespace tavrin
