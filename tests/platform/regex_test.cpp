/*
 * Checks compiling, searching, replacing and escaping with Regex on UTF-8 text, mostly through
 * patterns paired with their expected results. Regex::compile returns either a regex or an error
 * message; compiled() unwraps it for tests whose patterns are valid. Positions are byte offsets,
 * not character counts.
 */
#include "platform/regex.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavrin::platform {
namespace {

Regex compiled(std::string_view pattern, RegexOptions options = {}) {
  auto result = Regex::compile(pattern, options);
  EXPECT_TRUE(result) << pattern << ": " << result.error;
  return *result.regex;
}

TEST(Regex, CompileErrorsAreReported) {
  // In order: an unclosed group, an unclosed set, bounds that run backwards, a look-behind of
  // unbounded length, and a lone backslash.
  for (const char* bad : {"(", "[a-", "a{2,1}", "(?<=a+)b", "\\"}) {
    auto result = Regex::compile(bad);
    EXPECT_FALSE(result) << bad;
    EXPECT_NE(result.error.find("Invalid regular expression"), std::string::npos) << bad;
  }
  // The byte FF can't occur in UTF-8. A broken pattern is refused, while broken text is repaired
  // and searched.
  EXPECT_FALSE(Regex::compile("a\xFF"));
}

TEST(Regex, MatchesReportByteRangesAndGroups) {
  Regex re = compiled("(\\p{L}+)(\\d)?");
  auto matches = re.findAll("ழக1 ab");
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].range, (TextRange{0, 7}));  // two Tamil letters (6 bytes) and a digit
  EXPECT_EQ(matches[0].capture(1), "ழக");
  EXPECT_EQ(matches[0].capture(2), "1");
  // Ranges leave out their end: the first match fills bytes 0 to 6, the space is byte 7, and "ab"
  // is 8 and 9.
  EXPECT_EQ(matches[1].range, (TextRange{8, 10}));
  EXPECT_FALSE(matches[1].groups[2].has_value());  // the optional group took no part
  EXPECT_EQ(matches[1].capture(2), "");
  EXPECT_EQ(re.captureGroupCount(), 2u);
}

TEST(Regex, PatternsTheLogRedactionNeeds) {
  struct Case {
    const char* name;
    const char* pattern;
    const char* text;
    const char* replacement;
    const char* expected;
  };
  // The look-aheads test the next character without consuming it, so "/home/ann/x" keeps its slash
  // and "/home/anna" doesn't match. "Shared" is spared only as a whole name, so "Sharedfoo" is
  // replaced. In templates, a backslash makes "$1" literal and a lone "$" stays as it is.
  const Case cases[] = {
      {"home as a whole component", "/home/ann(?=/|$|[^A-Za-z0-9._-])", "/home/ann/x /home/anna/y /home/ann",
       "~", "~/x /home/anna/y ~"},
      {"other homes but not Shared",
       "/Users/(?!Shared(?:/|$|[^A-Za-z0-9._-]))(?!<user>)[^/\\s\"'<>:;,]+",
       "/Users/bob/x /Users/Shared/y /Users/<user>/z /Users/Sharedfoo", "/Users/<user>",
       "/Users/<user>/x /Users/Shared/y /Users/<user>/z /Users/<user>"},
      {"owner prefix", "^.*?['’]s\\s+", "Ann’s AirPods Pro", "<owner>'s ", "<owner>'s AirPods Pro"},
      {"look-behind word edges", "(?<![\\p{L}\\p{N}\\p{M}_])teh(?![\\p{L}\\p{N}\\p{M}_])", "teh tehx xteh teh.",
       "the", "the tehx xteh the."},
      {"templates", "(\\w+)@(\\w+)", "ann@host", "$2 at $1 \\$1 $", "host at ann $1 $"},
      {"group 12 with one group is group 1 then 2", "(a)", "a", "$12", "a2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compiled(c.pattern).replaceAll(c.text, c.replacement), c.expected) << c.name;
  }
}

TEST(Regex, OptionsAndWholeMatch) {
  RegexOptions insensitive;
  insensitive.caseInsensitive = true;
  // Ignoring case matches "ß" with "SS", one character against two.
  EXPECT_TRUE(compiled("straße", insensitive).search("STRASSE ist"));
  EXPECT_FALSE(compiled("straße").search("STRASSE"));
  EXPECT_TRUE(compiled("\\d+").matchesWhole("123"));
  EXPECT_FALSE(compiled("\\d+").matchesWhole("123a"));
  RegexOptions lines;
  lines.anchorsMatchLines = true;
  EXPECT_EQ(compiled("^x", lines).countMatches("x\nx"), 2u);
  EXPECT_EQ(compiled("^x").countMatches("x\nx"), 1u);
  // In "baa" the matches are empty at 0, "aa" from 1 to 3, and empty at 3.
  EXPECT_EQ(compiled("a*").countMatches("baa"), 3u);  // empty matches advance
}

TEST(Regex, EscapedLiteralsMatchThemselves) {
  for (std::string literal : {"a.b*c", "(x)[y]{z}", "$^|?+\\", "/Users/a b/#-~&", "tab\there"}) {
    std::string pattern = Regex::escapePattern(literal);
    Regex re = compiled(pattern);
    EXPECT_TRUE(re.matchesWhole(literal)) << literal;
    // In this mode bare spaces are skipped and "#" starts a comment, so escaping has to cover
    // both.
    RegexOptions comments;
    comments.allowCommentsAndWhitespace = true;
    EXPECT_TRUE(compiled(pattern, comments).matchesWhole(literal)) << literal;
  }
  EXPECT_EQ(compiled("x").replaceAll("x", Regex::escapeTemplate("$1\\")), "$1\\");
  EXPECT_EQ(compiled("x").replaceAllLiteral("x", "$1"), "$1");
}

TEST(Regex, CallbackReplacementAndInvalidText) {
  Regex re = compiled("\\d+");
  EXPECT_EQ(re.replaceAll("a1b22", [](const RegexMatch& m) { return "<" + m.capture(0) + ">"; }), "a<1>b<22>");
  // Broken bytes are searched as U+FFFD.
  EXPECT_EQ(re.replaceAll("\xFF" "7", "#"), "\xEF\xBF\xBD#");
}

TEST(Regex, SharedAcrossThreads) {
  Regex re = compiled("([\\p{L}\\p{M}]+)");  // Tamil vowel signs are marks
  std::vector<std::thread> threads;
  std::vector<std::size_t> counts(4, 0);
  for (std::size_t t = 0; t < counts.size(); ++t) {
    // Each thread counts in its own slot, so the regex is the only thing they share; t is copied
    // because the loop changes it. Three words times 200 rounds gives 600.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) counts[t] += re.findAll("one two மூன்று").size();
    });
  }
  for (auto& th : threads) th.join();
  for (auto c : counts) EXPECT_EQ(c, 600u);
}

}  // namespace
}  // namespace tavrin::platform
