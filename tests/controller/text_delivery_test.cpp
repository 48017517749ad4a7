// Delivery of a final text into the front application: the smart leading
// space, the checks before and after the 0.05 s delay, practice takes.
#include <gtest/gtest.h>

#include "platform/desktop/desktop_configuration.h"
#include "text_delivery_fixture.h"

namespace tavrin::testing {
namespace {

using platform::StandInDesktop;

// joinedPaste takes everything it needs as arguments, so no controller is built here. A space goes
// in front when the target is the same, fewer than 120 seconds have passed and the previous text
// ended open. A text that is empty or already starts with a space, a line break or a no-break
// space comes back unchanged.
TEST(JoinedPasteTest, AddsOneSpaceOnlyWhenContinuingAnOpenText) {
  struct Case {
    const char* text;
    bool sameTarget;
    double seconds;
    bool endedOpen;
    const char* expected;
  };
  // The time limit is exclusive: 119.9 still joins and 120 does not. There is no lower bound, so a
  // negative interval counts as recent.
  const Case cases[] = {
      {"hello", true, 5, true, " hello"},
      {"hello", true, 119.9, true, " hello"},
      {"hello", true, -30, true, " hello"},  // the clock went back
      {"hello", true, 120, true, "hello"},
      {"hello", false, 5, true, "hello"},
      {"hello", true, 5, false, "hello"},
      {" hello", true, 5, true, " hello"},
      {"\nhello", true, 5, true, "\nhello"},
      {"\u00A0hello", true, 5, true, "\u00A0hello"},
      {"", true, 5, true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextDelivery::joinedPaste(c.text, c.sameTarget, c.seconds, c.endedOpen), c.expected)
        << '"' << c.text << "\" after " << c.seconds << " s";
  }
}

TEST_F(TextDeliveryTest, TheTextReachesTheFrontAppThroughACommandV) {
  // The caret sits at offset 5, between the space and the comma, so a paste at the caret gives
  // "Dear Sam," while one at the end of the buffer would give "Dear ,Sam".
  editor.setText("Dear ,", 5);
  // The start is stamped at the current test time and the clock then moves by the delivery delay
  // alone, which is why the measured time below must be 0.05 s.
  dictation->take.markTranscriptionStarted(clock_.wallNow());
  delivery->paste("Sam");
  EXPECT_EQ(editor.text(), "Dear ,");  // nothing before the delay
  advance(TextDelivery::deliveryDelay);

  EXPECT_EQ(editor.text(), "Dear Sam,");
  const auto posted = platform::SyntheticEvents::posted();
  // One press and one release, in that order. ASSERT rather than EXPECT, because the next lines
  // index both entries.
  ASSERT_EQ(posted.size(), 2U);
  EXPECT_EQ(posted[0].event.type(), platform::EventType::keyDown);
  EXPECT_EQ(posted[1].event.type(), platform::EventType::keyUp);
  // The release must carry the same key code and modifier flags as the press, so both events are
  // held to the same values.
  for (const auto& p : posted) {
    EXPECT_EQ(p.tap, platform::EventTapLocation::hid);
    EXPECT_EQ(p.event.keyCode(), 9);
    EXPECT_EQ(p.event.modifierFlags(), 0x100000U);
  }
  EXPECT_NEAR(delivery->lastEndAudioToPaste(), 0.05, 1e-6);
  EXPECT_EQ(rawValue(dictation->take.outcome()), "paste-event-sent");
  EXPECT_EQ(linesWith("result=sent").size(), 1U);
  EXPECT_TRUE(linesWith("Sam").empty());  // the text itself never reaches the log
}

TEST_F(TextDeliveryTest, TheSecondDictationJoinsTheFirstWithOneSpace) {
  struct Case {
    const char* name;
    const char* first;
    double gap;
    bool otherApp;
    const char* second;
    const char* expected;  // the second target's buffer
  };
  const Case cases[] = {
      {"30 s later", "Hello.", 30, false, "World", "Hello. World"},
      {"two minutes later", "Hello.", 120, false, "World", "Hello.World"},
      {"another app", "Hello.", 30, true, "World", "World"},
      {"first ended with a line break", "Hello.\n", 30, false, "World", "Hello.\nWorld"},
      {"second starts with a space", "Hello.", 30, false, " World", "Hello. World"},
  };
  for (const auto& c : cases) {
    // All cases share one controller. Without a fresh spacing state, the first text of a case
    // could join the last paste of the case before it and get a leading space.
    dictation->pasteSpacing = PasteSpacingState{};
    editor.setText("");
    mail.setText("");
    StandInDesktop::shared().bringToFront(editor);
    delivery->prepare(editor.running(), TextDelivery::Practice::none);
    deliver(c.first);
    // The gap comes on top of the 0.05 s that deliver() lets pass. A gap of 30 stays well inside
    // the 120 s limit, while a gap of 120 reaches it and gives "Hello.World".
    advance(c.gap);
    // Only a change of application prepares a new target. Otherwise the second delivery reuses the
    // target prepared for the first, and the matching process is what allows the join.
    if (c.otherApp) {
      StandInDesktop::shared().bringToFront(mail);
      delivery->prepare(mail.running(), TextDelivery::Practice::none);
    }
    deliver(c.second);
    EXPECT_EQ((c.otherApp ? mail : editor).text(), c.expected) << c.name;
  }
}

TEST_F(TextDeliveryTest, TheAddedSpaceNeverDecidesWhetherTheTextEndedOpen) {
  deliver("One.");
  EXPECT_TRUE(dictation->pasteSpacing.lastPasteEndedOpen);
  // This is delivered as " Two\t". Its trailing tab leaves the text closed, so the flag turns
  // false although the paste itself was joined with a space.
  deliver("Two\t");
  EXPECT_FALSE(dictation->pasteSpacing.lastPasteEndedOpen);
  EXPECT_EQ(dictation->pasteSpacing.lastPastePID, editor.pid());
  EXPECT_EQ(editor.text(), "One. Two\t");
}

TEST_F(TextDeliveryTest, UndeliverableTextsStayOnThePasteboardWithTheReason) {
  // An empty hook is skipped, so each case disturbs the delivery either before paste() or during
  // the delay. The moment matters: an editor that quits before paste() gives "target-unavailable",
  // one that quits in the gap gives "focus-changed" at stage "after-delay".
  struct Case {
    const char* name;
    std::function<void(TextDeliveryTest&)> before;  // before paste()
    std::function<void(TextDeliveryTest&)> inGap;   // during the 0.05 s delay
    const char* result;
    // Null where no stage is expected; the log line is then checked by its result alone.
    const char* stage;
    const char* reason;
    LocalDiagnostic diagnostic;
  };
  const std::vector<Case> cases = {
      {"target quit", [](auto& t) { StandInDesktop::shared().quit(t.editor); }, nullptr, "target-unavailable",
       nullptr, "The app closed", LocalDiagnostic::targetUnavailable},
      {"not trusted", [](auto&) { platform::AccessibilityTrust::shared().setTrusted(false); }, nullptr,
       "target-unavailable", nullptr, "The app closed", LocalDiagnostic::targetUnavailable},
      {"no target", [](auto& t) { t.delivery->prepare(std::nullopt, TextDelivery::Practice::none); }, nullptr, "target-unavailable", nullptr,
       "The app closed", LocalDiagnostic::targetUnavailable},
      {"another app in front", [](auto& t) { StandInDesktop::shared().bringToFront(t.mail); }, nullptr,
       "focus-changed", "before-paste", "You switched apps", LocalDiagnostic::focusChanged},
      {"nothing in front", [](auto&) { StandInDesktop::shared().clearFront(); }, nullptr, "focus-changed",
       "before-paste", "You switched apps", LocalDiagnostic::focusChanged},
      {"switch in the gap", nullptr, [](auto& t) { StandInDesktop::shared().bringToFront(t.mail); },
       "focus-changed", "after-delay", "You switched apps", LocalDiagnostic::focusChanged},
      {"new take in the gap", nullptr, [](auto& t) { t.dictation->take.renew(); },
       "focus-changed", "after-delay", "You switched apps", LocalDiagnostic::focusChanged},
      {"recording in the gap", nullptr, [](auto& t) { t.dictation->setRecording(true); }, "focus-changed",
       "after-delay", "You switched apps", LocalDiagnostic::focusChanged},
      {"transcribing in the gap", nullptr, [](auto& t) { t.dictation->setChild(true); }, "focus-changed",
       "after-delay", "You switched apps", LocalDiagnostic::focusChanged},
      {"target quit in the gap", nullptr, [](auto& t) { StandInDesktop::shared().quit(t.editor); },
       "focus-changed", "after-delay", "You switched apps", LocalDiagnostic::focusChanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what earlier cases left behind: withdrawn trust, another application in front, the
    // recording and child flags, a missing target and the old buffer. A leftover would make a
    // later case fail for the wrong reason.
    platform::AccessibilityTrust::shared().reset();
    StandInDesktop::shared().bringToFront(editor);
    dictation->setRecording(false);
    dictation->setChild(false);
    delivery->prepare(editor.running(), TextDelivery::Practice::none);
    editor.setText("");
    // The log keeps growing over the cases and several share a result, so the count is taken first
    // and must rise by exactly one. The third "target-unavailable" case, for example, starts at 2
    // and must end at 3.
    const int before = static_cast<int>(linesWith("result=" + std::string(c.result)).size());
    if (c.before) c.before(*this);
    delivery->paste("kept words");
    // paste() has returned but the test clock has not moved, so the delayed step is still waiting.
    // The advance below runs it and lets it see the change.
    if (c.inGap) c.inGap(*this);
    advance(TextDelivery::deliveryDelay);

    EXPECT_EQ(editor.text(), "");
    // The dictated text stays on the pasteboard instead of the user's items, since the hint asks
    // the user to paste it by hand.
    EXPECT_EQ(board().stringForType(), "kept words");
    EXPECT_EQ(rawValue(dictation->take.outcome()), c.result);
    EXPECT_EQ(dictation->statusLine.headline, "Couldn't type that");
    EXPECT_EQ(dictation->statusLine.base.hint, std::string(c.reason) + " · your text is copied, press Ctrl+V");
    EXPECT_EQ(dictation->statusLine.action, "copyLastTranscript");
    ASSERT_TRUE(confirmation->resultPill);
    EXPECT_EQ(confirmation->resultPill->kind, ResultKind::failed);
    EXPECT_EQ(pillText(), "kept words");
    EXPECT_EQ(dictation->lastDiagnostic().value("code", ""), code(c.diagnostic));
    const auto lines = linesWith("result=" + std::string(c.result));
    ASSERT_EQ(static_cast<int>(lines.size()), before + 1);
    if (c.stage) {
      EXPECT_NE(lines.back().find(std::string("stage=") + c.stage), std::string::npos) << lines.back();
    }
    // Checked after each case: no key event may be posted once the delivery is refused, neither
    // before nor after the delay.
    EXPECT_TRUE(platform::SyntheticEvents::posted().empty());
  }
}

TEST_F(TextDeliveryTest, APracticeTakeGoesIntoItsFieldAndLeavesThePasteboardAlone) {
  std::string field;
  delivery->insertSettingsPractice = [&](const std::string& text) { field += text; };
  // A practice take needs no target application; its text goes to the callback set above instead
  // of through a keystroke.
  delivery->prepare(std::nullopt, TextDelivery::Practice::settings);
  // The change count is kept as well as the items, because a write followed by a restore would
  // leave equal items but a higher count.
  const int count = board().changeCount();
  delivery->paste("practice words");
  // A full second is far beyond the 0.05 s delay, so a paste scheduled by mistake would have run
  // before the checks.
  advance(1);
  EXPECT_EQ(field, "practice words");
  // Practice lasts for one delivery: the mode is back to none, so a later paste does not land in
  // the practice field again.
  EXPECT_EQ(delivery->practice(), TextDelivery::Practice::none);
  EXPECT_EQ(board().changeCount(), count);
  EXPECT_EQ(board().pasteboardItems(), userItems());
  // No process is remembered as the last paste target, so a real dictation that follows is not
  // joined to the practice text.
  EXPECT_EQ(dictation->pasteSpacing.lastPastePID, 0);
  EXPECT_EQ(rawValue(dictation->take.outcome()), "practice-typed");
  EXPECT_EQ(dictation->statusLine.headline, "Typed");
  EXPECT_EQ(editor.text(), "");
}

TEST_F(TextDeliveryTest, AFrontApplicationFromTheDesktopFileGetsABufferThatReceivesTheText) {
  // The fixture has already put its editor in front and prepared it. Starting over lets the front
  // application come from the configuration, and prepare() must then run again for the new target.
  StandInDesktop::shared().reset();
  ASSERT_TRUE(platform::applyDesktopConfiguration(
                  R"({"frontApplication": {"pid": 900, "bundleIdentifier": "com.example.notes", "name": "Notes"}})")
                  .empty());
  auto* notes = StandInDesktop::shared().adoptFrontApplication();
  ASSERT_NE(notes, nullptr);
  // Adopting twice must give the same object; a second one would have its own buffer, and the text
  // could arrive where the test does not look.
  EXPECT_EQ(StandInDesktop::shared().adoptFrontApplication(), notes);
  delivery->prepare(platform::Workspace::shared().frontmostApplication(), TextDelivery::Practice::none);
  deliver("from the file");
  EXPECT_EQ(notes->text(), "from the file");
  EXPECT_EQ(confirmation->pasteConfidence().role, "AXTextField");
}

}  // namespace
}  // namespace tavrin::testing
