// The paste judgement on a desktop that tells when another application asks
// for the text (X11): the request is the evidence, its absence within the
// window makes the paste unsure, and the next delivery waits for the
// judgement so the user's clipboard is handed on, never lost.
#include <gtest/gtest.h>

#include <functional>

#include "platform/keyboard/key_words.h"
#include "text_delivery_fixture.h"

namespace tavrin::testing {
namespace {

// A clipboard whose other applications' requests the test makes.
class WitnessingBoard final : public platform::PasteboardBackend {
 public:
  std::optional<std::vector<platform::PasteboardItem>> foreignItems() override { return std::nullopt; }
  bool publish(const std::vector<platform::PasteboardItem>&) override { return true; }
  int foreignChanges() override { return 0; }
  bool witnessesPastes() const override { return true; }
  void expectPaste(std::function<void()> requested) override { expected_ = std::move(requested); }
  void stopExpectingPaste() override { expected_ = nullptr; }

  // The focused application asks for the text.
  void request() {
    auto requested = std::exchange(expected_, nullptr);
    if (requested) requested();
  }
  bool expecting() const { return static_cast<bool>(expected_); }

 private:
  std::function<void()> expected_;
};

class PasteWitnessTest : public TextDeliveryTest {
 protected:
  PasteWitnessTest() { board().setBackend(&witness); }
  ~PasteWitnessTest() override { board().setBackend(nullptr); }

  std::string boardText() { return board().stringForType().value_or("<none>"); }
  // The dictated text, with the space that joins it to an earlier one.
  bool boardHoldsSam() { return boardText() == "Sam" || boardText() == " Sam"; }

  WitnessingBoard witness;
};

TEST_F(PasteWitnessTest, TheRequestForTheTextDecidesWhetherThePasteWasSure) {
  struct Case {
    const char* name;
    double requestAfter;  // seconds after the keystroke; negative: never
    bool sure;
  };
  const Case cases[] = {
      {"asked at once", 0.0, true},
      {"asked late but within the window", 0.9, true},
      {"asked after the window", 1.1, false},
      {"never asked", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board().clearContents();
    board().writeObjects(userItems());
    dictation->take.setOutcome(TakeOutcome::textReady);
    deliver("Sam");
    EXPECT_TRUE(boardHoldsSam());
    EXPECT_TRUE(confirmation->awaitingPaste());
    EXPECT_NE(rawValue(dictation->take.outcome()), "paste-event-sent") << "no judgement before the evidence";
    if (c.requestAfter >= 0) {
      advance(c.requestAfter);
      witness.request();
    }
    advance(PasteConfirmation::witnessWindow);
    EXPECT_FALSE(confirmation->awaitingPaste());
    EXPECT_FALSE(witness.expecting());
    EXPECT_EQ(dictation->statusLine.headline, c.sure ? "Typed" : "Copied");
    EXPECT_EQ(confirmation->resultPill.has_value(), !c.sure);
    advance(PasteConfirmation::restoreDelay);
    if (c.sure) {
      EXPECT_EQ(board().pasteboardItems(), userItems()) << "the user's clipboard is back";
    } else {
      EXPECT_TRUE(boardHoldsSam()) << "the text stays copyable";
    }
    const auto checks = linesWith("confidence=");
    ASSERT_FALSE(checks.empty());
    EXPECT_NE(checks.back().find(c.sure ? "confidence=sure" : "confidence=unsure"), std::string::npos)
        << checks.back();
  }
}

TEST_F(PasteWitnessTest, TheNextDeliveryWaitsForTheJudgementAndHandsTheUsersClipboardOn) {
  deliver("first");
  ASSERT_TRUE(confirmation->awaitingPaste());
  deliver("second");
  EXPECT_EQ(boardText(), "first") << "the first paste may still read its text";
  EXPECT_EQ(editor.pasteCount(), 1);
  witness.request();  // the first paste lands; the second goes now
  EXPECT_EQ(boardText(), " second");
  EXPECT_EQ(editor.pasteCount(), 2);
  witness.request();
  advance(PasteConfirmation::restoreDelay);
  EXPECT_EQ(board().pasteboardItems(), userItems());
  EXPECT_TRUE(linesWith("focus-changed").empty());
}

// A take that ends copied leaves its own text on the clipboard, without the
// space that joined it to the take before, and names the chord that pastes
// in the window it was meant for.
TEST_F(PasteWitnessTest, ACopiedTakeLeavesItsTextAloneAndNamesTheWindowsPasteChord) {
  struct Case {
    const char* name;
    std::function<std::string()> pasteKeys;
    std::string chord;
  };
  const Case cases[] = {
      {"the platform's keys", nullptr, platform::KeyWords::pasteKeys()},
      {"a terminal", [] { return std::string("Ctrl+Shift+V"); }, "Ctrl+Shift+V"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dictation->services.target.pasteKeys = c.pasteKeys;
    deliver("first");
    witness.request();
    deliver("second");
    EXPECT_EQ(boardText(), " second") << "joined for the paste";
    advance(PasteConfirmation::witnessWindow);
    EXPECT_EQ(dictation->statusLine.headline, "Copied");
    EXPECT_EQ(dictation->statusLine.hint, "If it didn't appear, press " + c.chord);
    EXPECT_EQ(boardText(), "second");
    advance(PasteConfirmation::restoreDelay);
    EXPECT_EQ(boardText(), "second");
    advance(TextDelivery::joinWindowSeconds);
  }
}

TEST_F(PasteWitnessTest, QuittingWhileAPasteAwaitsItsJudgementUsesWhatWasSeen) {
  for (const bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "asked" : "not asked");
    board().clearContents();
    board().writeObjects(userItems());
    deliver("Sam");
    if (asked) witness.request();
    confirmation->settlePasteNow();
    confirmation->restoreNow();
    if (asked) {
      EXPECT_EQ(board().pasteboardItems(), userItems());
    } else {
      EXPECT_TRUE(boardHoldsSam());
    }
  }
}

}  // namespace
}  // namespace tavrin::testing
