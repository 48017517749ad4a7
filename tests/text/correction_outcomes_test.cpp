/*
 * Checks what the user is told and what is changed when a correction is saved or a pair is added
 * by hand. CorrectionOutcomes reaches its surroundings through hooks, which the fixture fills with
 * lambdas that write to its own fields. Each test then compares up to three things: the returned
 * outcome, the pairs read back from the file, and the traces the hooks left. Anything a test
 * changes in the fixture, such as the file path or the refusing board, is set before the call
 * under test.
 */
#include "text/correction_outcomes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "text/correction_store.h"
#include "text_test_support.h"

namespace tavrin {
namespace {

using tavrin::testing::CapturedLog;
using tavrin::testing::TempDir;
using tavrin::testing::writeFile;

// The outcomes on a corrections file in a temporary folder, with a pasteboard
// stand-in that can refuse and a counter for the settings list's refills.
class CorrectionOutcomesTest : public ::testing::Test {
 protected:
  // The hooks capture this, so the returned object must not outlive the fixture. Without a board
  // copyText stays unset, which is the preview situation.
  CorrectionOutcomes make(bool withBoard = true) {
    CorrectionOutcomes::Hooks hooks;
    hooks.correctionsURL = [this] { return file; };
    if (withBoard) {
      hooks.copyText = [this](const std::string& text) {
        // A refusal leaves board untouched, so a test can tell it from a successful copy.
        if (boardRefuses) return false;
        board = text;
        return true;
      };
    }
    hooks.setLastTranscript = [this](const std::string& text) { lastTranscript = text; };
    hooks.correctionsChanged = [this] { ++refills; };
    // A fixed clock gives all pairs the same time of adding, so their listed order falls back to
    // file order.
    hooks.now = [] { return 100.0; };
    return CorrectionOutcomes(captured.log(), std::move(hooks));
  }
  // Reads through a new store on the same path, so the result shows what reached the file and not
  // what the outcomes object remembers.
  std::vector<CorrectionPair> stored() {
    std::vector<CorrectionPair> out;
    for (const auto& entry : CorrectionStore(file).list()) out.push_back({entry.wrong, entry.right});
    return out;
  }

  TempDir folder;
  // Must stay below folder: members are initialised in order of declaration, and this path is
  // built from it.
  std::filesystem::path file = folder / "corrections.json";
  CapturedLog captured;
  // Empty until something is copied, which keeps "nothing copied" apart from "an empty text
  // copied".
  std::optional<std::string> board;
  bool boardRefuses = false;
  // A starting value that no case uses as its edited text, so that any write by the hook shows.
  std::string lastTranscript = "before";
  int refills = 0;
};

TEST_F(CorrectionOutcomesTest, SaveLinesFollowWhatWasLearnedAndCopied) {
  struct Case {
    const char* name;
    std::string typed;
    std::string edited;
    bool withBoard;
    std::vector<CorrectionPair> learned;
    bool copied;
    std::string message;
  };
  // Learning and copying are decided separately. "rewritten" replaces three of four words, too
  // many to learn from, yet the text is copied. Deleted, blank and canonically equal texts are
  // neither learned from nor copied; in the last of these é is one scalar on one side and a letter
  // plus accent on the other.
  const std::vector<Case> cases = {
      {"unchanged", "I use cloud code.", "I use cloud code.", true, {}, false, "Nothing to learn from this change."},
      {"one word fixed", "I use cloud code every day.", "I use Claude Code every day.", true,
       {{"cloud", "Claude"}}, true, "Learned: cloud → Claude\nCopied the fixed text."},
      {"rewritten", "one two three four", "alpha beta gamma four", true, {}, true,
       "Nothing to learn from this change.\nCopied the fixed text."},
      {"all deleted", "I use cloud code.", "", true, {}, false, "Nothing to learn from this change."},
      {"blank left", "I use cloud code.", " \n ", true, {}, false, "Nothing to learn from this change."},
      {"canonically equal", "caf\u00e9 ok", "cafe\u0301 ok", true, {}, false, "Nothing to learn from this change."},
      {"preview without a board", "I use cloud code every day.", "I use Claude Code every day.", false,
       {{"cloud", "Claude"}}, false, "Learned: cloud → Claude"},
  };
  for (const auto& c : cases) {
    // Without a new start, the pair from an earlier case would still be in the file and spoil the
    // comparison with stored().
    std::filesystem::remove(file);
    board.reset();
    lastTranscript = "before";
    auto outcomes = make(c.withBoard);
    const auto outcome = outcomes.saveCorrection(c.typed, c.edited);
    EXPECT_EQ(outcome.learned, c.learned) << c.name;
    EXPECT_EQ(outcome.copied, c.copied) << c.name;
    EXPECT_FALSE(outcome.failed) << c.name;
    EXPECT_EQ(outcome.message, c.message) << c.name;
    EXPECT_EQ(stored(), c.learned) << c.name;
    EXPECT_EQ(board.has_value(), c.copied) << c.name;
    EXPECT_EQ(lastTranscript, c.copied ? c.edited : "before") << c.name;
  }
  // The counter is not reset between cases, so this asks for one refill per save, including the
  // saves that learned nothing.
  EXPECT_EQ(refills, static_cast<int>(cases.size()));
}

TEST_F(CorrectionOutcomesTest, TheLogCountsPairsAndNeverHoldsTheWords) {
  auto outcomes = make();
  outcomes.saveCorrection("I use cloud code every day.", "I use Claude Code every day.");
  outcomes.saveCorrection("same text", "same text");
  outcomes.addCorrection("dockker", "Docker");
  const auto log = captured.text();
  EXPECT_NE(log.find("corrections learn pairs=1"), std::string::npos) << log;
  EXPECT_NE(log.find("corrections learn pairs=0"), std::string::npos) << log;
  EXPECT_NE(log.find("corrections add"), std::string::npos) << log;
  // The log may say how many pairs were learned, but user text must not appear in it, whether it
  // came from an edit, an unchanged text or a hand-made pair.
  for (const char* word : {"cloud", "Claude", "dockker", "Docker", "same text"}) {
    EXPECT_EQ(log.find(word), std::string::npos) << word;
  }
}

TEST_F(CorrectionOutcomesTest, AFailedStoreKeepsTheWindowEditingAndCopiesNothing) {
  // A regular file where a folder is needed makes saving fail whatever rights the test runs with,
  // which permission bits would not do for root.
  writeFile(folder / "blocker", "a file where the folder should be");
  file = folder / "blocker" / "corrections.json";
  auto outcomes = make();
  const auto outcome = outcomes.saveCorrection("I use cloud code every day.", "I use Claude Code every day.");
  // The failed flag is set and no pairs are reported, although the edit itself holds a learnable
  // one.
  EXPECT_EQ(outcome, (CorrectionOutcome{{}, false, true, "Couldn't save that. Try again."}));
  EXPECT_FALSE(board.has_value());
  EXPECT_EQ(lastTranscript, "before");
  EXPECT_EQ(refills, 0);
  EXPECT_NE(captured.text().find("corrections save-failed"), std::string::npos);

  const auto hand = outcomes.addCorrection("dockker", "Docker");
  EXPECT_EQ(hand, (HandCorrection{false, "Couldn't save that. Try again."}));
}

TEST_F(CorrectionOutcomesTest, ARefusedBoardLeavesOneLineAndTheLastTextAsItWas) {
  boardRefuses = true;
  auto outcomes = make();
  const auto outcome = outcomes.saveCorrection("I use cloud code every day.", "I use Claude Code every day.");
  EXPECT_FALSE(outcome.copied);
  EXPECT_FALSE(outcome.failed);
  // The pair was saved before the copy was refused, so the message keeps its first line and drops
  // only the one about copying.
  EXPECT_EQ(outcome.message, "Learned: cloud → Claude");
  EXPECT_EQ(lastTranscript, "before");
}

TEST_F(CorrectionOutcomesTest, HandPairsGetTheLineOfTheirNormalisedPhrases) {
  const std::string eighty(80, 'a');
  const std::string eightyOne(81, 'b');
  struct Case {
    std::string wrong;
    std::string right;
    HandCorrection expected;
  };
  // Missing sides are tested before sameness, and both on normalised phrases: "x." against "."
  // lacks its second side, while "Cloud." and "cloud" are the same. Exactly 80 characters pass.
  const std::vector<Case> cases = {
      {"", "Docker", {false, "Type both: what Tavrin writes, and what you want instead."}},
      {"dockker", "   ", {false, "Type both: what Tavrin writes, and what you want instead."}},
      // Punctuation alone normalises to nothing: it asks for both, it is not "the same".
      {"...", "...", {false, "Type both: what Tavrin writes, and what you want instead."}},
      {"x.", ".", {false, "Type both: what Tavrin writes, and what you want instead."}},
      {eightyOne, "short", {false, "Keep each side under 80 characters."}},
      {"short", eightyOne, {false, "Keep each side under 80 characters."}},
      {"Same", "same", {false, "Those two are the same."}},
      {"Cloud.", "cloud", {false, "Those two are the same."}},
      {eighty, "fine", {true, std::nullopt}},
      {"  dockker \n", " Docker ", {true, std::nullopt}},
  };
  auto outcomes = make();
  for (const auto& c : cases) {
    EXPECT_EQ(outcomes.addCorrection(c.wrong, c.right), c.expected) << c.wrong << " -> " << c.right;
  }
  const auto pairs = stored();
  ASSERT_EQ(pairs.size(), 2u);
  // Added at the same time: file order.
  EXPECT_EQ(pairs[0], (CorrectionPair{eighty, "fine"}));
  EXPECT_EQ(pairs[1], (CorrectionPair{"dockker", "Docker"}));  // stored trimmed
  // Only the two accepted pairs refill the list; the eight refusals do not.
  EXPECT_EQ(refills, 2);
}

}  // namespace
}  // namespace tavrin
