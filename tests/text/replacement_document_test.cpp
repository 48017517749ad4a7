/*
 * Covers the vocabulary rules from the text a user types to the text they change. Parse turns
 * tab-separated lines into rules, validate enforces the limits, apply rewrites whole words in a
 * single pass, and encode and decode carry the rules to and from JSON. Apply validates too, so a
 * document built by hand or decoded with another version is refused when it is used.
 */
#include "text/replacement_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

const std::string kTamilName = "வேமோ";  // two consonant + vowel-sign syllables, 12 bytes

ReplacementDocument fixture() {
  // A tab separates source from target and a line feed ends a rule. The rules overlap on purpose:
  // dog is both a target and a source, and foo begins foo bar.
  return ReplacementDocument::parse("cat\tdog\ndog\twolf\nfoo\tshort\nfoo bar\tlong\n" + kTamilName + "\tVemo");
}

struct ApplyCase {
  const char* name;
  std::vector<LiteralReplacement> rules;  // empty: the fixture
  std::string input;
  std::string expected;
};

class ApplyTable : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyTable, ReplacesWholeWordsInOnePass) {
  const ApplyCase& c = GetParam();
  // An empty rule list selects the fixture, so a row in this table cannot test a document without
  // rules; that has its own test below.
  const ReplacementDocument document = c.rules.empty() ? fixture() : ReplacementDocument{1, c.rules};
  EXPECT_EQ(document.apply(c.input), c.expected) << c.name;
}

// Replaced text is not scanned again, so cat becomes dog and not wolf. Letters, digits,
// underscores and combining marks next to a match prevent it, while punctuation does not. Sources
// and targets are literal: a+b must not match aab, and $1 is inserted as written. Case folding
// pairs single characters, so the Kelvin sign matches k but STRASSE does not match straße.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, ApplyTable,
    ::testing::Values(
        ApplyCase{"single pass", {}, "cat dog", "dog wolf"},
        ApplyCase{"longest source wins", {}, "foo bar foo", "long short"},
        ApplyCase{"any case, word edges", {}, "Cat scatter cat_cat cat.", "dog scatter cat_cat dog."},
        ApplyCase{"tamil combining edge", {}, kTamilName + " " + kTamilName + "வுக்கு",
                  "Vemo " + kTamilName + "வுக்கு"},
        ApplyCase{"digit edge", {}, "cat9 9cat cat", "cat9 9cat dog"},
        ApplyCase{"combining mark after", {}, "cat\u0301 cat", "cat\u0301 dog"},
        ApplyCase{"punctuation is an edge", {}, "(cat),\"dog\"-cat", "(dog),\"wolf\"-dog"},
        ApplyCase{"empty text", {}, "", ""},
        ApplyCase{"metacharacters literal", {{"a+b", "$1"}}, "a+b aab", "$1 aab"},
        ApplyCase{"dots and brackets", {{"v1.2 [x]", "ok"}}, "v1.2 [x] v1x2 [x]", "ok v1x2 [x]"},
        ApplyCase{"spaces and hashes", {{"c# lang", "C#"}}, "C# LANG", "C#"},
        ApplyCase{"backslash", {{"a\\b", "x"}}, "a\\b", "x"},
        ApplyCase{"non-latin case", {{"straße", "Street"}}, "STRASSE Straße", "STRASSE Street"},
        ApplyCase{"greek any case", {{"αβγ", "abc"}}, "ΑΒΓ", "abc"},
        ApplyCase{"kelvin sign folds to k", {{"kit", "Kit"}}, "\u212Ait kit", "Kit Kit"},
        ApplyCase{"case partners of letters are letters", {{"cat", "dog"}}, "\u017Fcat cat\u0345 \u1FBEcat",
                  "\u017Fcat cat\u0345 \u1FBEcat"}));

TEST(ReplacementDocumentTest, EachRevisionAppliesItsOwnRules) {
  // Documents alternate, as when the file is edited and edited back.
  const ReplacementDocument first{1, {{"cloud", "Claude"}}};
  // It has the same version, source and rule count as the first document and differs only in its
  // target. Anything remembered between calls under less than the full rules would return the
  // other document's word.
  const ReplacementDocument retargeted{1, {{"cloud", "Cloud9"}}};
  const ReplacementDocument grown{1, {{"cloud", "Claude"}, {"claude code", "Claude Code"}}};
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(first.apply("cloud code"), "Claude code");
    EXPECT_EQ(retargeted.apply("cloud code"), "Cloud9 code");
    EXPECT_EQ(grown.apply("claude code cloud"), "Claude Code Claude");
  }
}

TEST(ReplacementDocumentTest, EmptyRulesLeaveTextUnchanged) {
  // The extra parentheses are needed because the preprocessor would take the comma inside the
  // braces as separating macro arguments.
  EXPECT_EQ((ReplacementDocument{1, {}}).apply("any text"), "any text");
}

struct ValidateCase {
  const char* name;
  ReplacementDocument document;
  bool valid;
};

// The sources all differ, so the count alone decides whether such a document is valid and the
// duplicate check plays no part.
std::vector<LiteralReplacement> numbered(int count) {
  std::vector<LiteralReplacement> rules;
  for (int i = 0; i < count; ++i) rules.push_back({"word" + std::to_string(i), "ok"});
  return rules;
}

class ValidateTable : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(ValidateTable, EnforcesTheLimits) {
  const ValidateCase& c = GetParam();
  if (c.valid) {
    EXPECT_NO_THROW(c.document.validate()) << c.name;
    return;
  }
  try {
    c.document.validate();
    ADD_FAILURE() << c.name << " passed";
  } catch (const DomainError& error) {
    EXPECT_EQ(error.domain(), "VemoTextRules");
    EXPECT_EQ(error.code(), 1);
    EXPECT_STREQ(error.what(), ReplacementDocument::validationMessage);
  }
  // Applying an invalid document throws as well, even where the text contains none of its sources.
  EXPECT_THROW(c.document.apply("x"), DomainError) << c.name;
}

// Length is counted in Unicode scalars: 128 Tamil letters are 384 bytes and still pass. Sources
// that differ only in case are duplicates, because matching ignores case. Line feed and tab are
// refused since parse uses them as separators, while a carriage return inside a source is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Limits, ValidateTable,
    ::testing::Values(ValidateCase{"128 scalars", {1, {{std::string(128, 'x'), "ok"}}}, true},
                      ValidateCase{"129 scalars", {1, {{std::string(129, 'x'), "ok"}}}, false},
                      ValidateCase{"128 tamil scalars", {1, {{[] {
                                                                std::string s;
                                                                for (int i = 0; i < 128; ++i) s += "த";
                                                                return s;
                                                              }(),
                                                              "ok"}}},
                                   true},
                      ValidateCase{"200 rules", {1, numbered(200)}, true},
                      ValidateCase{"201 rules", {1, numbered(201)}, false},
                      ValidateCase{"version 2", {2, {}}, false},
                      ValidateCase{"version 0", {0, {}}, false},
                      ValidateCase{"case duplicate", {1, {{"Word", "a"}, {"wORD", "b"}}}, false},
                      ValidateCase{"empty target", {1, {{"a", ""}}}, false},
                      ValidateCase{"line feed", {1, {{"a\nb", "c"}}}, false},
                      ValidateCase{"tab in target", {1, {{"a", "b\tc"}}}, false},
                      ValidateCase{"carriage return allowed", {1, {{"a\rb", "c"}}}, true}));

TEST(ReplacementDocumentTest, ParsesLinesAndRejectsBadOnes) {
  // A carriage return with line feed and the separator U+2028 both end a line, and the empty line
  // between the first two rules is skipped.
  const ReplacementDocument parsed = ReplacementDocument::parse("a\tb\r\n\r\nc d\tE\u2028f\tg");
  const std::vector<LiteralReplacement> expected{{"a", "b"}, {"c d", "E"}, {"f", "g"}};
  EXPECT_EQ(parsed.rules, expected);
  EXPECT_EQ(parsed.version, 1);

  // Returns the error text so that each refusal can be matched to its cause; a parse that succeeds
  // gives a string no expected message should equal.
  const auto message = [](const std::string& text) {
    try {
      ReplacementDocument::parse(text);
    } catch (const DomainError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message("a,b"), ReplacementDocument::lineMessage);
  EXPECT_EQ(message("a\tb\tc"), ReplacementDocument::lineMessage);
  // A line of spaces is not an empty line: it has no tab and is refused as malformed.
  EXPECT_EQ(message("   "), ReplacementDocument::lineMessage);
  // One tab is enough for the line to split, so the empty target is found only by validation. The
  // same holds for the duplicate in the next case.
  EXPECT_EQ(message("a\t"), ReplacementDocument::validationMessage);
  EXPECT_EQ(message("a\tb\nA\tc"), ReplacementDocument::validationMessage);
  EXPECT_TRUE(ReplacementDocument::parse("").rules.empty());
}

TEST(ReplacementDocumentTest, EncodesAndDecodesTheStoredForm) {
  // The slash, quotes and Tamil letter check that JSON escaping is undone exactly on the way back.
  const ReplacementDocument document{1, {{"a/b", "C \"q\""}, {"த", "x"}}};
  const std::string bytes = document.encode();
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  const ReplacementDocument back = ReplacementDocument::decode(bytes);
  EXPECT_EQ(back.rules, document.rules);
  EXPECT_EQ(back.version, 1);

  // Other keys are ignored; a missing or mistyped key fails the whole read.
  EXPECT_EQ(ReplacementDocument::decode(R"({"version":1,"rules":[{"source":"a","target":"b","x":1}],"y":2})").rules.size(),
            1u);
  for (const char* bad : {R"({"rules":[]})", R"({"version":"1","rules":[]})", R"({"version":1})",
                          R"({"version":1,"rules":[{"source":"a"}]})", R"({"version":1,"rules":[{"source":"a","target":2}]})",
                          R"([])", "not json"}) {
    EXPECT_THROW(ReplacementDocument::decode(bad), DomainError) << bad;
  }
  // A version other than 1 decodes; validation refuses it later.
  EXPECT_EQ(ReplacementDocument::decode(R"({"version":2,"rules":[]})").version, 2);
}

}  // namespace
}  // namespace tavrin
