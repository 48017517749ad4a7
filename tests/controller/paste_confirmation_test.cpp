// Judging a paste from the focused element, the status after it, the
// pasteboard restore 1.2 s after a sure paste, and undelivered text.
#include <gtest/gtest.h>

#include <functional>

#include "text_delivery_fixture.h"

namespace tavrin {

void PrintTo(const PasteJudgement& judgement, std::ostream* out) {
  *out << (judgement.sure ? "sure " : "unsure ") << judgement.role;
}

}  // namespace tavrin

namespace tavrin::testing {
namespace {

using platform::AXElement;
using platform::AXElementRef;
using platform::StandInDesktop;

// A role is logged as it stands only if it is "AX" followed by 1 to 40 further characters with no
// space or line break: 40 times 'a' passes, 41 becomes "other". An empty role becomes "unknown".
// This keeps free text supplied by an application, such as the line after the newline, out of the
// log.
TEST(RoleLogNameTest, OnlyPlainAccessibilityRolesReachTheLog) {
  const std::pair<std::string, std::string> cases[] = {
      {"AXTextField", "AXTextField"},
      {"", "unknown"},
      {"TextField", "other"},
      {"AX", "other"},
      {"AX" + std::string(40, 'a'), "AX" + std::string(40, 'a')},
      {"AX" + std::string(41, 'a'), "other"},
      {"AXText Field", "other"},
      {"AXTextField\nsecret", "other"},
  };
  for (const auto& [role, expected] : cases) EXPECT_EQ(PasteConfirmation::roleLogName(role), expected) << role;
}

TEST_F(TextDeliveryTest, TheFocusedElementDecidesWhetherThePasteIsSure) {
  struct Case {
    const char* name;
    std::function<AXElementRef(TextDeliveryTest&)> focus;  // nothing focused when it returns null
    PasteJudgement expected;
  };
  // Builds an element with nothing but a role, so a case that adds one attribute shows that this
  // attribute alone changes the judgement.
  const auto element = [](const char* role) {
    auto made = AXElement::make();
    made->setAttribute(platform::kAXRoleAttribute, std::string(role));
    return made;
  };
  const std::vector<Case> cases = {
      {"text field", [](auto&) { return AXElement::makeTextElement("AXTextField"); }, {true, "AXTextField"}},
      {"web area", [](auto&) { return AXElement::makeTextElement("AXWebArea"); }, {true, "AXWebArea"}},
      {"custom editor with a settable value",
       [&](auto&) {
         // AXGroup is no text role; being able to set its value is what makes this paste sure.
         auto made = element("AXGroup");
         made->setAttribute(platform::kAXValueAttribute, std::string());
         made->setSettable(platform::kAXValueAttribute, true);
         return made;
       },
       {true, "AXGroup"}},
      {"custom editor with a selection",
       [&](auto&) {
         auto made = element("AXGroup");
         // The range has zero length, so a bare caret is enough evidence; no text needs to be
         // selected.
         made->setAttribute(platform::kAXSelectedTextRangeAttribute, platform::AXTextRange{3, 0});
         return made;
       },
       {true, "AXGroup"}},
      {"button", [&](auto&) { return element("AXButton"); }, {false, "AXButton"}},
      {"free-text role", [&](auto&) { return element("my role"); }, {false, "other"}},
      {"nothing focused", [](auto&) { return AXElementRef(); }, {false, "none"}},
      {"too slow for its messaging timeout",
       [](auto&) {
         auto made = AXElement::makeTextElement("AXTextField");
         // Half a second is far beyond the 0.01 s messaging timeout checked below, so even the
         // role stays unread and is reported as "unknown", although the element is a text field.
         made->setResponseDelay(0.5);
         return made;
       },
       {false, "unknown"}},
      {"focus lookup over budget",
       [](auto& t) {
         // Each query of the system-wide element costs 11 ms on the test clock. The lookup
         // overruns before a role is known, hence "timeout" in place of the text field's role.
         AXElement::systemWide()->setQueryHook([&t](const std::string&) { t.clock_.advance(0.011); });
         return AXElement::makeTextElement("AXTextField");
       },
       {false, "timeout"}},
      {"role read over budget",
       [&](auto& t) {
         auto made = element("AXGroup");
         made->setAttribute(platform::kAXSelectedTextRangeAttribute, platform::AXTextRange{});
         // The selection range would make this AXGroup sure, as in the case above. Only the 11 ms
         // spent per query turns it unsure, and the role that was read is still reported.
         made->setQueryHook([&t](const std::string&) { t.clock_.advance(0.011); });
         return made;
       },
       {false, "AXGroup"}},
  };
  for (const auto& c : cases) {
    // Must come before `c.focus`, which may install a hook on this shared element. Without the
    // reset, the slow lookup's hook would also make the next case end in "timeout".
    AXElement::systemWide()->reset();
    const auto focused = c.focus(*this);
    if (focused) {
      StandInDesktop::shared().bringToFront(editor);
      editor.focusElement(focused, true);
    } else {
      // Without this, the editor and the element focused by the previous case would still be in
      // front.
      StandInDesktop::shared().clearFront();
    }
    EXPECT_EQ(confirmation->pasteConfidence(), c.expected) << c.name;
  }
  EXPECT_FLOAT_EQ(AXElement::systemWide()->messagingTimeout(), 0.01F);
  // The override replaces the whole judgement, role included, whatever has focus: the last case
  // left an unsure AXGroup there.
  confirmation->pasteConfidenceOverride = PasteJudgement{true, "AXOverride"};
  EXPECT_EQ(confirmation->pasteConfidence(), (PasteJudgement{true, "AXOverride"}));
}

// The two steps bracket the delay: at 1.19 s the dictated text is still on the board, at 1.21 s
// the user's two items are back. A sure paste shows no pill, and its hint is the ordinary ready
// hint.
TEST_F(TextDeliveryTest, ASurePasteRestoresTheUsersItemsAfterOnePointTwoSeconds) {
  deliver("dictated");
  EXPECT_EQ(editor.text(), "dictated");
  EXPECT_FALSE(confirmation->resultPill);
  EXPECT_EQ(dictation->statusLine.base.hint, dictation->readyHint());
  advance(1.19);
  EXPECT_EQ(board().stringForType(), "dictated");
  advance(0.02);
  EXPECT_EQ(board().pasteboardItems(), userItems());
  EXPECT_FALSE(confirmation->restorePending());
  EXPECT_EQ(linesWith("restored=true items=2").size(), 1U);
}

// An empty board is a state to bring back too. It is logged as a restore of 0 items, and the
// dictated text does not stay behind.
TEST_F(TextDeliveryTest, AnEmptyPasteboardIsEmptyAgainAfterTheRestore) {
  board().clearContents();
  deliver("dictated");
  advance(PasteConfirmation::restoreDelay);
  EXPECT_TRUE(board().pasteboardItems().empty());
  EXPECT_EQ(linesWith("restored=true items=0").size(), 1U);
}

TEST_F(TextDeliveryTest, AnUnsurePasteLeavesTheTextOnThePasteboardAndThePill) {
  auto button = AXElement::make();
  button->setAttribute(platform::kAXRoleAttribute, std::string("AXButton"));
  editor.focusElement(button, false);
  deliver("dictated");
  // Well past the restore delay, to show that no restore was scheduled: the editor took nothing,
  // so the board must keep the text for pasting by hand.
  advance(5);
  EXPECT_EQ(editor.text(), "");
  EXPECT_EQ(board().stringForType(), "dictated");
  ASSERT_TRUE(confirmation->resultPill);
  EXPECT_EQ(confirmation->resultPill->kind, ResultKind::unsure);
  EXPECT_EQ(pillText(), "dictated");
  EXPECT_EQ(dictation->statusLine.base.headline, "Copied") << "an unconfirmed paste never says it typed";
  EXPECT_EQ(dictation->statusLine.base.hint, "If it didn't appear, press Ctrl+V");
  EXPECT_EQ(linesWith("reason=unsure-kept").size(), 1U);
  EXPECT_EQ(linesWith("confidence=unsure role=AXButton").size(), 1U);
}

// The copy comes at 0.5 s and the check at 1.5 s, after the restore was due. The restore finds the
// board changed since the paste and leaves the newer copy alone.
TEST_F(TextDeliveryTest, AWriteWithinTheDelayCancelsTheRestore) {
  deliver("dictated");
  advance(0.5);
  board().simulateCopy("copied by the user");
  advance(1);
  EXPECT_EQ(board().stringForType(), "copied by the user");
  EXPECT_EQ(linesWith("reason=changed-since-paste").size(), 1U);
}

// Quitting within 1.2 s of a sure paste: the restore runs at termination, before
// the log's last line, and only while the board still holds the dictated text.
TEST_F(TextDeliveryTest, QuittingBeforeTheDelayRestoresThePasteboardAtOnce) {
  struct Case {
    const char* name;
    std::function<void()> beforeQuit;
    std::function<std::vector<platform::PasteboardItem>()> expected;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"untouched board", [] {}, [] { return userItems(); }, "restored=true items=2"},
      {"the user copied meanwhile", [] { board().simulateCopy("copied later"); },
       [] { return board().pasteboardItems(); }, "reason=changed-since-paste"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the board is refilled with the user's items before each
    // delivery.
    board().clearContents();
    board().writeObjects(userItems());
    deliver("dictated");
    advance(0.5);
    c.beforeQuit();
    // Taken before termination on purpose: the second case reads the board itself, and reading it
    // afterwards would compare the board with itself.
    const auto expected = c.expected();
    dictation->applicationWillTerminate();
    EXPECT_FALSE(confirmation->restorePending());
    EXPECT_EQ(board().pasteboardItems(), expected);
    const auto lines = logLines();
    // Guards the `size() - 2` index below, which would wrap around on a shorter log.
    ASSERT_GE(lines.size(), 2U);
    EXPECT_NE(lines[lines.size() - 2].find(c.logged), std::string::npos) << lines[lines.size() - 2];
    EXPECT_NE(lines.back().find("app       exit"), std::string::npos) << lines.back();
    advance(2);  // nothing is left to run later
    EXPECT_EQ(board().pasteboardItems(), expected);
  }
}

// Two sure pastes within 1.2 s: the user's own pasteboard must come back,
// not the first dictated text.
TEST_F(TextDeliveryTest, TwoQuickSurePastesRestoreTheUsersPasteboard) {
  // The second delivery finds "first." on the board, so it must carry over the items saved by the
  // first one. The checks fall at 1.3 s after the first paste but 0.8 s after the second, then at
  // 1.3 s after the second. One restore is logged, not two.
  deliver("first.");
  advance(0.5);
  deliver("second");
  EXPECT_EQ(editor.text(), "first. second");
  advance(0.8);  // past the first paste's 1.2 s, before the second's
  EXPECT_EQ(board().stringForType(), " second");
  advance(0.5);
  EXPECT_EQ(board().pasteboardItems(), userItems());
  EXPECT_EQ(linesWith("restored=true items=2").size(), 1U);
}

// The copy makes the items saved by the first paste outdated, so the second delivery saves
// "between" instead. The single item at the end shows that the user's original two did not return.
TEST_F(TextDeliveryTest, AUserCopyBetweenTwoPastesIsWhatComesBack) {
  deliver("first");
  advance(0.3);
  board().simulateCopy("between");
  deliver("second");
  advance(PasteConfirmation::restoreDelay);
  EXPECT_EQ(board().stringForType(), "between");
  EXPECT_EQ(board().pasteboardItems().size(), 1U);
}

TEST_F(TextDeliveryTest, TheStatusNamesTheMostImportantNoticeOfTheResult) {
  struct Case {
    platform::Json metrics;
    bool punctuation;
    const char* headline;
    std::string hint;
  };
  // Each of the first three rows pairs notices or sets one that outranks the next: replacements,
  // history, backup model. With punctuation on, a missing or non-string reason counts as
  // unavailable and changes the headline, while "no_change" is no fault and lets a quality warning
  // through. A quality warning counts only as the boolean true; "yes" is ignored.
  const std::vector<Case> cases = {
      {{{"text_rules_warning", "x"}, {"history_warning", "y"}}, false, "Typed", "Replacements were skipped this time"},
      {{{"history_warning", "y"}, {"asr_fallback", "z"}}, false, "Typed", "History couldn't save this one"},
      {{{"asr_fallback", "z"}, {"quality_warning", true}}, false, "Typed", "Used the backup speech model"},
      {{{"quality_warning", true}}, true, "Typed without punctuation", "Punctuation isn't available right now"},
      {{{"punctuation_reason", "no_change"}}, true, "Typed", dictation->readyHint()},
      {{{"punctuation_reason", 3}}, true, "Typed without punctuation", "Punctuation isn't available right now"},
      {{{"punctuation_reason", "no_change"}, {"quality_warning", true}}, true, "Typed",
       "Some words may be wrong · check the text"},
      {{{"quality_warning", "yes"}}, false, "Typed", dictation->readyHint()},
      {platform::Json::object(), false, "Typed", dictation->readyHint()},
  };
  for (const auto& c : cases) {
    confirmation->decodeMetrics = c.metrics;
    // Copies the flag into the closure, which stays in `confirmation` after the loop and its
    // `cases` are gone.
    confirmation->punctuationEnabled = [p = c.punctuation] { return p; };
    deliver("words");
    EXPECT_EQ(dictation->statusLine.base.headline, c.headline) << c.metrics.dump();
    EXPECT_EQ(dictation->statusLine.base.hint, c.hint) << c.metrics.dump();
  }
  // A warning does not stop the restore.
  advance(PasteConfirmation::restoreDelay);
  // The loop adds no wait between its deliveries, so the user's items had to be handed on from one
  // to the next.
  EXPECT_EQ(board().pasteboardItems(), userItems());
}

// An unsure paste leaves the text on the clipboard: the way to paste it by hand
// stays in the hint whichever notice the result brings.
TEST_F(TextDeliveryTest, AnUnsurePasteKeepsThePasteInstructionBesideANotice) {
  struct Case {
    platform::Json metrics;
    bool punctuation;
    std::string hint;
  };
  const std::string instruction = "If it didn't appear, press Ctrl+V";
  // The notice comes first and the instruction last, joined by " · ". The headline stays "Copied"
  // even where punctuation is unavailable, a case that changes the headline after a sure paste.
  const std::vector<Case> cases = {
      {{{"text_rules_warning", "x"}}, false, "Replacements were skipped this time · " + instruction},
      {{{"quality_warning", true}}, false, "Some words may be wrong · check the text · " + instruction},
      {{{"punctuation_reason", "unavailable"}}, true, "Punctuation isn't available right now · " + instruction},
      {platform::Json::object(), false, instruction},
  };
  auto button = AXElement::make();
  button->setAttribute(platform::kAXRoleAttribute, std::string("AXButton"));
  editor.focusElement(button, false);
  for (const auto& c : cases) {
    confirmation->decodeMetrics = c.metrics;
    confirmation->punctuationEnabled = [p = c.punctuation] { return p; };
    deliver("words");
    EXPECT_EQ(dictation->statusLine.base.headline, "Copied") << c.metrics.dump();
    EXPECT_EQ(dictation->statusLine.base.hint, c.hint) << c.metrics.dump();
  }
}

TEST_F(TextDeliveryTest, UndeliveredTextCanBeCopiedAgainFromTheStatusLine) {
  dictation->take.setLastTranscript("lost words");
  // Set before `keepUndelivered`, whose log line gives this outcome as reason=focus-changed.
  dictation->take.setOutcome(TakeOutcome::focusChanged);
  confirmation->keepUndelivered("lost words", "You switched apps");
  // Overwrites the board, so finding "lost words" there afterwards proves that the click wrote it
  // again.
  board().simulateCopy("something else");
  dictation->statusClicked();
  EXPECT_EQ(board().stringForType(), "lost words");
  EXPECT_EQ(dictation->statusLine.headline, "Copied");
  EXPECT_EQ(linesWith("confidence=failed reason=focus-changed").size(), 1U);
  EXPECT_EQ(linesWith("result=clipboard-only").size(), 1U);
}

TEST_F(TextDeliveryTest, WithoutABoardTheHintPointsToThePill) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool refuse;
  };
  const Case cases[] = {
      {"preview run", {"tavrin", "--settings-preview"}, false},
      {"board refuses", {"tavrin"}, true},
  };
  for (const auto& c : cases) {
    auto& run = make(c.arguments);
    PasteConfirmation kept(run);
    platform::Pasteboard refusing("test.refusing");
    refusing.setRefusesWrites(c.refuse);
    if (c.refuse) kept.clipboardOverride = &refusing;
    // The cases reach the same hint by different ways: the preview run has no result board at all,
    // while the refusing one has a board whose writes fail.
    ASSERT_EQ(kept.resultBoard() == nullptr, !c.refuse) << c.name;
    kept.keepUndelivered("words", "The app closed");
    EXPECT_EQ(run.statusLine.base.hint, "The app closed · click the pill to copy it") << c.name;
    ASSERT_TRUE(kept.resultPill) << c.name;
    EXPECT_EQ(kept.resultPill->text, "words");
  }
  // Neither case touched the shared board, so the user's items are still there.
  EXPECT_EQ(board().pasteboardItems(), userItems());
}

// The last transcript is there to copy, so the refused write alone causes the failure. It is
// reported in the status with a hint to retry, and logged once.
TEST_F(TextDeliveryTest, CopyingFailsOnlyWhenTheBoardRefuses) {
  dictation->take.setLastTranscript("words");
  board().setRefusesWrites(true);
  confirmation->copyLastTranscript();
  EXPECT_EQ(dictation->statusLine.headline, "Couldn't copy");
  EXPECT_EQ(dictation->statusLine.base.hint, "Try Copy again");
  EXPECT_EQ(linesWith("result=copy-failed").size(), 1U);
}

}  // namespace
}  // namespace tavrin::testing
