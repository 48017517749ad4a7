/*
 * Drives the vocabulary editor over a store and a preferences file that both live in a temporary
 * folder. An add or remove goes through the editor into the store's rule list, and the first saved
 * word also turns on the textRulesEnabled preference. The note the editor shows is worked out from
 * both, so the tests change one side and read the note again. Outcomes, the rule order and the log
 * are checked after the steps.
 */
#include "text/vocabulary_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "text_test_support.h"

namespace tavrin {
namespace {

using tavrin::testing::CapturedLog;
using tavrin::testing::TempDir;
using Added = VocabularyEditor::Added;

class VocabularyEditorTest : public ::testing::Test {
 protected:
  // Builds a new object over the same domain and folder. A test that reads or changes the switch
  // itself keeps one in a local variable and hands that to the editor.
  platform::Preferences prefs() { return platform::Preferences("com.test.vocabulary", folder.path() / "prefs"); }
  TempDir folder;
  CapturedLog captured;
  // Built from the folder and the log, so it has to stay declared below them.
  VocabularyStore store{folder / "replacements.json", captured.log()};
};

TEST_F(VocabularyEditorTest, AddingFollowsTheWordRules) {
  // The steps share one editor, so each expected list builds on the step before it.
  struct Step {
    const char* name;
    std::string heard;
    std::string write;
    VocabularyEditor::AddOutcome outcome;
    std::vector<LiteralReplacement> rules;  // afterwards, newest first
  };
  const std::string long129(129, 'x');
  // With no replacement text the trimmed word maps to itself, so " Tavrin " gives Tavrin to
  // Tavrin. A word that differs from a stored one only in case takes its place and moves to the
  // front. The refused steps leave the list as it was.
  const std::vector<Step> steps = {
      {"blank word", "  \n", "Docker", {Added::emptyWord, std::nullopt}, {}},
      {"word alone", " Tavrin ", "", {Added::saved, std::nullopt}, {{"Tavrin", "Tavrin"}}},
      {"swap", "cloud", "Claude", {Added::saved, std::nullopt}, {{"cloud", "Claude"}, {"Tavrin", "Tavrin"}}},
      {"same word in other case replaces and moves up", "TAVRIN", "Tavrin app", {Added::saved, std::nullopt},
       {{"TAVRIN", "Tavrin app"}, {"cloud", "Claude"}}},
      {"too long", long129, "", {Added::failed, VocabularyEditor::tooLongNote},
       {{"TAVRIN", "Tavrin app"}, {"cloud", "Claude"}}},
  };
  auto preferences = prefs();
  VocabularyEditor editor(store, preferences, captured.log());
  for (const auto& step : steps) {
    EXPECT_EQ(editor.add(step.heard, step.write), step.outcome) << step.name;
    EXPECT_EQ(editor.rules(), step.rules) << step.name;
  }
  // The fallback is false, so this passes only if true was really stored.
  EXPECT_TRUE(preferences.boolOr("textRulesEnabled", false));
  // Only the first saved word turned the switch on; the log holds counts, not words.
  const auto log = captured.text();
  std::size_t switchedOn = 0;
  // Three adds succeed in the steps above, yet the switch must be logged once. Searching again
  // from one past the last hit counts the entries.
  for (auto at = log.find("key=textRulesEnabled value=true"); at != std::string::npos;
       at = log.find("key=textRulesEnabled value=true", at + 1)) {
    ++switchedOn;
  }
  EXPECT_EQ(switchedOn, 1u);
  for (const char* word : {"Tavrin app", "cloud", "Claude"}) EXPECT_EQ(log.find(word), std::string::npos) << word;
}

TEST_F(VocabularyEditorTest, TheLimitOfTwoHundredWords) {
  std::vector<LiteralReplacement> full;
  for (int k = 0; k < 200; ++k) full.push_back({"word" + std::to_string(k), "Word" + std::to_string(k)});
  // The list is filled through the store in one save, which skips the editor's own add rules.
  ASSERT_TRUE(store.save(full));
  VocabularyEditor editor(store, prefs(), captured.log());
  EXPECT_EQ(editor.add("one more", ""), (VocabularyEditor::AddOutcome{Added::failed, VocabularyEditor::limitNote}));
  EXPECT_EQ(editor.rules().size(), 200u);
  // WORD7 matches the stored word7 when case is ignored, so it replaces that rule and the list
  // stays at 200. The limit stops only words that would make the list longer.
  EXPECT_EQ(editor.add("WORD7", "W7"), (VocabularyEditor::AddOutcome{Added::saved, std::nullopt}));
  EXPECT_EQ(editor.rules().front(), (LiteralReplacement{"WORD7", "W7"}));
}

TEST_F(VocabularyEditorTest, NotesAndRemoval) {
  auto preferences = prefs();
  VocabularyEditor editor(store, preferences, captured.log());
  EXPECT_EQ(editor.note(), VocabularyEditor::emptyNote);
  editor.add("cloud", "Claude");
  EXPECT_EQ(editor.note(), "");
  // The note follows the preference as it stands at the call, so a change made outside the editor
  // shows at once.
  preferences.set("textRulesEnabled", false);
  EXPECT_EQ(editor.note(), "Vocabulary is switched off in Text.");
  // Removing a word that isn't there still reports success. Unlike adding, the match is
  // case-sensitive, so Cloud leaves cloud in place.
  EXPECT_TRUE(editor.remove("Cloud"));  // exact source only
  EXPECT_EQ(editor.rules().size(), 1u);
  EXPECT_TRUE(editor.remove("cloud"));
  EXPECT_TRUE(editor.rules().empty());
  EXPECT_EQ(editor.note(), VocabularyEditor::emptyNote);
  // The fallback is true here, so this passes only if the false set above is still stored.
  EXPECT_FALSE(preferences.boolOr("textRulesEnabled", true));  // removing the last word leaves the switch
}

}  // namespace
}  // namespace tavrin
