/*
 * Checks how word pairs are learned from the difference between a text and its edited form. The
 * table test runs whole texts through CorrectionLearn::learn and compares the flattened pairs,
 * while the later tests look at the steps beneath it: normalising words, deciding which characters
 * count as edges, and building the edit script. That script is first held against a few results
 * written by hand, then against a slow reference implementation on generated word lists. The tests
 * share no mutable state, so they can run in any order.
 */
#include "text/correction_learn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace tavrin {
namespace {

// "wrong=right" per learned pair, in the learner's order.
std::vector<std::string> pairs(const std::string& typed, const std::string& edited) {
  std::vector<std::string> out;
  for (const auto& pair : CorrectionLearn::learn(typed, edited)) out.push_back(pair.wrong + "=" + pair.right);
  return out;
}

// One row of the table. An empty expected list means the edit must teach nothing, and name is
// there to identify the row in a failure message.
struct LearnCase {
  const char* name;
  std::string typed;
  std::string edited;
  std::vector<std::string> expected;
};

class LearnTable : public ::testing::TestWithParam<LearnCase> {};

TEST_P(LearnTable, LearnsExactlyTheReplacedRuns) {
  const LearnCase& c = GetParam();
  // Comparing whole vectors makes a surplus pair or a changed order fail as well as a missing
  // pair.
  EXPECT_EQ(pairs(c.typed, c.edited), c.expected) << c.name;
}

// The two lengths on either side of the limit for one phrase: 80 scalars are still learned, 81 are
// not.
const std::string kLong80(80, 'q');
const std::string kLong81(81, 'q');

// The rows fix the limits of learning. Replacing 2 of 4 words still gives a pair ("exactly half"),
// replacing 4 of 5 gives none. In "four words by four" only 4 of 13 words change, so the share of
// changed words is low and the run is still refused. Insertions and deletions lack one side of a
// pair. In "substitution", code and Code compare equal, so the pair holds cloud alone. The 80 and
// 81 rows keep four shared words around the long one, so that its length decides.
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
  // Punctuation goes from each word, not just from the ends of the phrase: the comma after Hello
  // disappears too.
  EXPECT_EQ(CorrectionLearn::normPhrase("  Hello, WORLD!! "), "hello world");
  // A phrase made of punctuation alone gives an empty key, which callers have to treat as no
  // phrase.
  EXPECT_EQ(CorrectionLearn::normPhrase("—"), "");
  EXPECT_EQ(CorrectionLearn::normPhrase("Straße"), "strasse");  // full case folding
  // NFD input composes to the same key as NFC.
  EXPECT_EQ(CorrectionLearn::normWord("Cafe\u0301"), CorrectionLearn::normWord("café"));
  EXPECT_EQ(CorrectionLearn::stripEdges("(cloud),"), "cloud");
  // Stripping works from the outside in and stops at the first character that is not an edge, so
  // the apostrophe stays.
  EXPECT_EQ(CorrectionLearn::stripEdges("don't"), "don't");
  EXPECT_EQ(CorrectionLearn::stripEdges("$$$"), "");
}

TEST(CorrectionLearnTest, EdgeScalarsArePunctuationAndSymbolsOnly) {
  for (char32_t c : {U'.', U'_', U'-', U'(', U')', U'«', U'»', U'+', U'$', U'^', U'©'}) {
    EXPECT_TRUE(CorrectionLearn::isEdge(c)) << static_cast<unsigned>(c);
  }
  // Combining marks must not count as edges: a word ending in a Tamil virama or an accent would
  // otherwise lose it and turn into another word.
  for (char32_t c : {U'a', U'7', U' ', U'\u0BCD' /* Tamil virama */, U'\u0301'}) {
    EXPECT_FALSE(CorrectionLearn::isEdge(c)) << static_cast<unsigned>(c);
  }
}

TEST(CorrectionLearnTest, OpcodesCoverBothListsInOrder) {
  using V = std::vector<std::string>;
  EXPECT_TRUE(CorrectionLearn::opcodes(V{}, V{}).empty());
  // Ranges are half open, first list before second: 0, 0 is an empty range in the first list, and
  // 0, 1 takes "a" from the second.
  const auto inserted = CorrectionLearn::opcodes(V{}, V{"a"});
  ASSERT_EQ(inserted.size(), 1u);
  EXPECT_EQ(inserted[0], (Opcode{"insert", 0, 0, 0, 1}));

  const auto ops = CorrectionLearn::opcodes(V{"a", "b", "c", "d"}, V{"a", "x", "c", "d", "e"});
  // The longest common run, "c d", is fixed first. To its left "a" matches and b against x is left
  // as a replacement; to its right only "e" remains, an insertion at the end of the first list.
  const std::vector<Opcode> expected{{"equal", 0, 1, 0, 1}, {"replace", 1, 2, 1, 2}, {"equal", 2, 4, 2, 4},
                                     {"insert", 4, 4, 4, 5}};
  EXPECT_EQ(ops, expected);

  // Among equally long runs the earliest in the first list wins.
  const auto tie = CorrectionLearn::opcodes(V{"x", "y"}, V{"y", "x"});
  ASSERT_FALSE(tie.empty());
  // Both common runs have length 1. "x" comes first in the first list, so it is the match, and the
  // "y" ahead of it in the second list becomes an insertion.
  EXPECT_EQ(tie[0], (Opcode{"insert", 0, 0, 0, 1}));
}

// The edit script by the plain definition: in each rectangle the longest common
// run, earliest in a and then in b, found by comparing every pair of positions.
std::vector<Opcode> referenceOpcodes(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // A common run: its start in each list and its length.
  struct Block {
    std::size_t a, b, size;
  };
  std::vector<Block> blocks;
  // Rectangles still to be searched, as half-open bounds in a and b. The order they are taken in
  // does not matter, because the blocks are sorted afterwards.
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>> stack{{0, a.size(), 0, b.size()}};
  while (!stack.empty()) {
    const auto [alo, ahi, blo, bhi] = stack.back();
    stack.pop_back();
    Block best{alo, blo, 0};
    for (std::size_t i = alo; i < ahi; ++i) {
      for (std::size_t j = blo; j < bhi; ++j) {
        std::size_t k = 0;
        while (i + k < ahi && j + k < bhi && a[i + k] == b[j + k]) ++k;
        // The strict comparison keeps the first of equally long runs, which gives the order
        // "earliest in a, then in b".
        if (k > best.size) best = Block{i, j, k};
      }
    }
    if (best.size == 0) continue;
    blocks.push_back(best);
    // A rectangle with an empty side cannot hold a common run, so it is not pushed; its words show
    // up later as a gap between blocks.
    if (alo < best.a && blo < best.b) stack.emplace_back(alo, best.a, blo, best.b);
    if (best.a + best.size < ahi && best.b + best.size < bhi) {
      stack.emplace_back(best.a + best.size, ahi, best.b + best.size, bhi);
    }
  }
  std::sort(blocks.begin(), blocks.end(),
            [](const Block& x, const Block& y) { return std::tie(x.a, x.b) < std::tie(y.a, y.b); });
  std::vector<Opcode> ops;
  std::size_t i = 0, j = 0;
  // An empty block at the end of both lists makes the loop emit whatever follows the last common
  // run.
  blocks.push_back(Block{a.size(), b.size(), 0});
  for (const Block& block : blocks) {
    // Words skipped in both lists are a replacement, in a alone a deletion, in b alone an
    // insertion.
    const char* tag = i < block.a && j < block.b ? "replace" : i < block.a ? "delete" : j < block.b ? "insert" : "";
    if (*tag) ops.push_back(Opcode{tag, i, block.a, j, block.b});
    if (block.size > 0) {
      // Adjacent runs read as one.
      if (!ops.empty() && ops.back().tag == "equal" && ops.back().i2 == block.a && ops.back().j2 == block.b) {
        ops.back().i2 += block.size;
        ops.back().j2 += block.size;
      } else {
        ops.push_back(Opcode{"equal", block.a, block.a + block.size, block.b, block.b + block.size});
      }
    }
    i = block.a + block.size;
    j = block.b + block.size;
  }
  return ops;
}

TEST(CorrectionLearnTest, OpcodesMatchThePlainDefinitionOnRepeatedWords) {
  // A fixed seed, with plain remainders instead of library distributions, gives the same lists on
  // each run and platform, so a reported round can be repeated.
  std::mt19937 random(14);
  for (int round = 0; round < 1500; ++round) {
    // Few distinct words, so runs repeat and equally long runs are common.
    const int alphabet = 1 + round % 4;
    // The bound is exclusive: list(24) gives 0 to 23 words, so empty lists are covered too.
    auto list = [&](std::size_t most) {
      std::vector<std::string> words(random() % most);
      for (auto& word : words) word = std::string(1, char('a' + random() % alphabet));
      return words;
    };
    std::vector<std::string> a;
    std::vector<std::string> b;
    // Three shapes against four alphabet sizes repeat every 12 rounds, so each shape meets each
    // size.
    switch (round % 3) {
      case 0:  // unrelated lists
        a = list(24);
        b = list(24);
        break;
      case 1:  // an edit: some words replaced, one dropped
        a = list(40);
        b = a;
        // "z" lies outside the alphabet of at most a to d, so a replaced word matches nothing in
        // a. The test for an empty list also avoids a remainder by zero.
        for (std::size_t n = random() % 5; n > 0 && !b.empty(); --n) b[random() % b.size()] = "z";
        if (!b.empty() && round % 2) b.erase(b.begin() + long(random() % b.size()));
        break;
      default:  // one phrase repeated, edited at even spacing
        const auto phrase = list(6);
        for (int n = 0; n < 6; ++n) a.insert(a.end(), phrase.begin(), phrase.end());
        b = a;
        // Steps of 2 to 6 leave at least one original word between two changes.
        for (std::size_t at = random() % 4 + 1; at < b.size(); at += random() % 5 + 2) b[at] = "z";
        break;
    }
    ASSERT_EQ(CorrectionLearn::opcodes(a, b), referenceOpcodes(a, b)) << "round " << round;
  }
}

}  // namespace
}  // namespace tavrin
