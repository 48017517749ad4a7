#include "text/correction_learn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

// "wrong=right" per learned pair, in the learner's order.
std::vector<std::string> pairs(const std::string& typed, const std::string& edited) {
  std::vector<std::string> out;
  for (const auto& pair : CorrectionLearn::learn(typed, edited)) out.push_back(pair.wrong + "=" + pair.right);
  return out;
}

struct LearnCase {
  const char* name;
  std::string typed;
  std::string edited;
  std::vector<std::string> expected;
};

class LearnTable : public ::testing::TestWithParam<LearnCase> {};

TEST_P(LearnTable, LearnsExactlyTheReplacedRuns) {
  const LearnCase& c = GetParam();
  EXPECT_EQ(pairs(c.typed, c.edited), c.expected) << c.name;
}

const std::string kLong80(80, 'q');
const std::string kLong81(81, 'q');

INSTANTIATE_TEST_SUITE_P(
    Edits, LearnTable,
    ::testing::Values(
        LearnCase{"substitution", "I use cloud code every day.", "I use Claude Code every day.", {"cloud=Claude"}},
        LearnCase{"several multi word", "please ask the vemo vantle team about docker file",
                  "please ask the Tavrin team about Dockerfile", {"vemo vantle=Tavrin", "docker file=Dockerfile"}},
        LearnCase{"two words by one", "please ask the sales team about docker file",
                  "please ask the Sales team about Dockerfile", {"docker file=Dockerfile"}},
        LearnCase{"tamil and mixed", "இன்னைக்கு நான் vemo vantle test பண்றேன்",
                  "இன்னைக்கு நான் VemoVantle test பண்றேன்", {"vemo vantle=VemoVantle"}},
        LearnCase{"tamil word replaced", "நான் இன்று வேமோ பயன்படுத்தினேன் நன்றாக", "நான் இன்று Vemo பயன்படுத்தினேன் நன்றாக",
                  {"வேமோ=Vemo"}},
        LearnCase{"punctuation and case only", "hello there. my name is vemo", "Hello there, my name is Vemo", {}},
        LearnCase{"same words", "same words", "same words", {}},
        LearnCase{"insertion", "send the file now", "send the file right now", {}},
        LearnCase{"deletion", "send the big file now", "send the file now", {}},
        LearnCase{"rewrite", "a b c d e", "x y z w e", {}},
        LearnCase{"rewrite five of five", "one two three four", "x y z w e", {}},
        LearnCase{"grown text", "one two three four", "one two three four five six seven eight", {}},
        LearnCase{"exactly half", "a b c d", "a x y d", {"b c=x y"}},
        LearnCase{"four words by four", "start a b c d end of the long line goes here now",
                  "start w x y z end of the long line goes here now", {}},
        LearnCase{"edge punctuation off the pair", "ask (cloud), please", "ask (Claude), please", {"cloud=Claude"}},
        LearnCase{"inner punctuation kept", "we don't use e-mail much today", "we don't use email much today",
                  {"e-mail=email"}},
        LearnCase{"first pair per phrase", "cloud and more cloud", "Claude and more Clod", {"cloud=Claude"}},
        LearnCase{"empty typed", "", "x", {}},
        LearnCase{"empty edited", "x", "", {}},
        LearnCase{"blank typed", "  ", "x", {}},
        LearnCase{"punctuation only", "— !!", "x", {}},
        LearnCase{"80 scalars kept", "a b " + kLong80 + " c d", "a b z c d", {kLong80 + "=z"}},
        LearnCase{"81 scalars skipped", "a b " + kLong81 + " c d", "a b z c d", {}},
        LearnCase{"newline and tab split", "i red\tit\nnow", "i read it now", {"red=read"}}));

TEST(CorrectionLearnTest, NormalisesPhrases) {
  EXPECT_EQ(CorrectionLearn::normPhrase("  Hello, WORLD!! "), "hello world");
  EXPECT_EQ(CorrectionLearn::normPhrase("—"), "");
  EXPECT_EQ(CorrectionLearn::normPhrase("Straße"), "strasse");  // full case folding
  // NFD input composes to the same key as NFC.
  EXPECT_EQ(CorrectionLearn::normWord("Cafe\u0301"), CorrectionLearn::normWord("café"));
  EXPECT_EQ(CorrectionLearn::stripEdges("(cloud),"), "cloud");
  EXPECT_EQ(CorrectionLearn::stripEdges("don't"), "don't");
  EXPECT_EQ(CorrectionLearn::stripEdges("$$$"), "");
}

TEST(CorrectionLearnTest, EdgeScalarsArePunctuationAndSymbolsOnly) {
  for (char32_t c : {U'.', U'_', U'-', U'(', U')', U'«', U'»', U'+', U'$', U'^', U'©'}) {
    EXPECT_TRUE(CorrectionLearn::isEdge(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'a', U'7', U' ', U'\u0BCD' /* Tamil virama */, U'\u0301'}) {
    EXPECT_FALSE(CorrectionLearn::isEdge(c)) << static_cast<unsigned>(c);
  }
}

TEST(CorrectionLearnTest, OpcodesCoverBothListsInOrder) {
  using V = std::vector<std::string>;
  EXPECT_TRUE(CorrectionLearn::opcodes(V{}, V{}).empty());
  const auto inserted = CorrectionLearn::opcodes(V{}, V{"a"});
  ASSERT_EQ(inserted.size(), 1u);
  EXPECT_EQ(inserted[0], (Opcode{"insert", 0, 0, 0, 1}));

  const auto ops = CorrectionLearn::opcodes(V{"a", "b", "c", "d"}, V{"a", "x", "c", "d", "e"});
  const std::vector<Opcode> expected{{"equal", 0, 1, 0, 1}, {"replace", 1, 2, 1, 2}, {"equal", 2, 4, 2, 4},
                                     {"insert", 4, 4, 4, 5}};
  EXPECT_EQ(ops, expected);

  // Among equally long runs the earliest in the first list wins.
  const auto tie = CorrectionLearn::opcodes(V{"x", "y"}, V{"y", "x"});
  ASSERT_FALSE(tie.empty());
  EXPECT_EQ(tie[0], (Opcode{"insert", 0, 0, 0, 1}));
}

}  // namespace
}  // namespace tavrin
