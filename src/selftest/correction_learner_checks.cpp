/*
 * Feeds fixed before/after sentences to the correction learner and records one verdict per named
 * check. Learned pairs are flattened into "wrong=right" strings, so a check compares ordered
 * lists, and a pair out of place fails just as a missing one does. Checks that expect no learning
 * use the same comparison with an empty list.
 */
#include "selftest/correction_learner_checks.h"

#include <utility>

#include "text/correction_learn.h"

namespace tavrin {
namespace {

using Edit = std::pair<std::string_view, std::string_view>;
using Pairs = std::vector<std::string>;

// Every edit in order gives its expected pairs; stops at the first that does not.
bool learnsInOrder(const std::vector<std::pair<Edit, Pairs>>& cases) {
  for (const auto& [edit, expected] : cases) {
    if (CorrectionLearnerChecks::pairs(edit.first, edit.second) != expected) return false;
  }
  return true;
}

bool learnsNothing(const std::vector<Edit>& edits) {
  std::vector<std::pair<Edit, Pairs>> cases;
  for (const Edit& edit : edits) cases.push_back({edit, {}});
  return learnsInOrder(cases);
}

}  // namespace

std::vector<std::string> CorrectionLearnerChecks::pairs(std::string_view dictated, std::string_view corrected) {
  std::vector<std::string> texts;
  for (const CorrectionPair& pair : CorrectionLearn::learn(dictated, corrected))
    texts.push_back(pair.wrong + "=" + pair.right);
  return texts;
}

void CorrectionLearnerChecks::run(FeatureCheckTable& table) {
  table.set("corrections_learn_a_substitution",
            learnsInOrder({{{"I use cloud code every day.", "I use Claude Code every day."}, {"cloud=Claude"}}}));
  // Two heard words may turn into one ("docker file" to "Dockerfile"), and the pairs are expected
  // in sentence order.
  table.set("corrections_learn_several_multi_word",
            learnsInOrder({{{"please ask the vemo vantle team about docker file",
                             "please ask the Tavrin team about Dockerfile"},
                            {"vemo vantle=Tavrin", "docker file=Dockerfile"}}}));
  // "vemo vantle" to "VemoVantle" changes the spacing as well as the case, so it counts as a
  // correction, unlike the case-only edit in the next check.
  table.set("corrections_learn_tamil_and_mixed",
            learnsInOrder({{{"\u0B87\u0BA9\u0BCD\u0BA9\u0BC8\u0B95\u0BCD\u0B95\u0BC1 \u0BA8\u0BBE\u0BA9\u0BCD "
                             "vemo vantle test \u0BAA\u0BA3\u0BCD\u0BB1\u0BC7\u0BA9\u0BCD",
                             "\u0B87\u0BA9\u0BCD\u0BA9\u0BC8\u0B95\u0BCD\u0B95\u0BC1 \u0BA8\u0BBE\u0BA9\u0BCD "
                             "VemoVantle test \u0BAA\u0BA3\u0BCD\u0BB1\u0BC7\u0BA9\u0BCD"},
                            {"vemo vantle=VemoVantle"}}}));
  table.set("corrections_learn_ignores_punctuation_and_case",
            learnsNothing({{"hello there. my name is vemo", "Hello there, my name is Vemo"},
                           {"same words", "same words"}}));
  table.set("corrections_learn_skips_insert_and_delete",
            learnsNothing({{"send the file now", "send the file right now"},
                           {"send the big file now", "send the file now"}}));
  // The first edit keeps only "e" out of five words; the second doubles the sentence by adding
  // four words.
  table.set("corrections_learn_rewrite_gives_nothing",
            learnsNothing({{"a b c d e", "x y z w e"},
                           {"one two three four", "one two three four five six seven eight"}}));
  // Nine of the thirteen words stay the same here, so the check turns on the length of the
  // replaced span (four words), not on how much of the sentence changed.
  table.set("corrections_learn_long_spans_skipped",
            learnsNothing({{"start a b c d end of the long line goes here now",
                            "start w x y z end of the long line goes here now"}}));
  table.set("corrections_learn_bad_input", learnsNothing({{"", "x"}, {"x", ""}, {"  ", "x"}}));
  // The bracket and comma touch the word on both sides and must not end up in the pair.
  table.set("corrections_learn_punctuation_kept_off_the_pair",
            learnsInOrder({{{"ask (cloud), please", "ask (Claude), please"}, {"cloud=Claude"}}}));
}

}  // namespace tavrin
