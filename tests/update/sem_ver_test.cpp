/*
 * Checks version parsing and ordering by feeding texts to SemVer::parse and comparing what comes
 * back. Accepted texts are read back through their description, refused ones must give an empty
 * result, and ordering is tested on parsed values. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "update/sem_ver.h"

namespace tavrin {
namespace {

TEST(SemVerTest, AcceptsAndReads) {
  struct Case {
    const char* text;
    const char* description;
  };
  // Outer white space, one leading v or V and the part after + are dropped from the description. A
  // hyphen after the + belongs to the build part, so 1.0.0+build-7 has no prerelease.
  const Case cases[] = {
      {"0.1.0-beta.13", "0.1.0-beta.13"},
      {"v0.1.0-beta.13+20261113", "0.1.0-beta.13"},
      {"V1.2.3", "1.2.3"},
      {"  1.2.3\n", "1.2.3"},
      {"2.3.4-rc.1+exp.sha.5114f85", "2.3.4-rc.1"},
      {"1.0.0+build-7", "1.0.0"},
      {"1.0.0-rc-1", "1.0.0-rc-1"},
      {"1.0.0-0", "1.0.0-0"},
      {"999999999.0.0", "999999999.0.0"},
  };
  for (const auto& c : cases) {
    const auto version = SemVer::parse(c.text);
    ASSERT_TRUE(version) << c.text;
    EXPECT_EQ(version->description(), c.description) << c.text;
  }
  const auto rc = SemVer::parse("2.3.4-rc.1+exp.sha.5114f85");
  EXPECT_EQ(rc->prerelease, (std::vector<std::string>{"rc", "1"}));
  // A dot separates identifiers and a hyphen does not, so rc-1 stays one piece.
  EXPECT_EQ(SemVer::parse("1.0.0-rc-1")->prerelease, std::vector<std::string>{"rc-1"});
}

TEST(SemVerTest, RefusesBadTexts) {
  // 1000000000 is one above the largest number accepted in the test before. Zeros in front are
  // refused in numeric prerelease parts too, as in beta.01.
  const std::string texts[] = {"", "dev", "1.0", "1.0.0.0", "01.0.0", "1.01.0", "1.0.0-", "1.0.0+",
                               "1.0.0-beta..1", "1.0.0-beta.01", "1.0.0-b\u00e9", " 1. 0.0", "1.0.0-beta_1",
                               "1.0.0+a+b", "vv1.0.0", "1000000000.0.0", "1.0.0-", "-1.0.0", "1..0",
                               std::string(70, '1')};
  for (const auto& text : texts) EXPECT_FALSE(SemVer::parse(text)) << text;
  // The explicit length keeps the zero byte and the x behind it; without it the text would end at
  // 1.0.0 and be accepted.
  EXPECT_FALSE(SemVer::parse(std::string("1.0.0\0x", 7)));
}

TEST(SemVerTest, LengthLimitCountsCharactersAfterTrimming) {
  // "1.0.0-" and identifiers up to exactly 64 characters.
  const std::string at64 = "1.0.0-" + std::string(58, 'a');
  // 6 characters of "1.0.0-" plus 58 letters.
  ASSERT_EQ(at64.size(), 64u);
  EXPECT_TRUE(SemVer::parse(at64));
  // The v and the white space do not count towards the 64.
  EXPECT_TRUE(SemVer::parse("  v" + at64 + "\n"));
  EXPECT_FALSE(SemVer::parse(at64 + "a"));
}

TEST(SemVerTest, PrecedenceFollowsTheStandard) {
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0"};
  // Compares each neighbouring pair in both directions, so a comparison that is true both ways
  // fails.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto a = *SemVer::parse(ascending[i]);
    const auto b = *SemVer::parse(ascending[i + 1]);
    EXPECT_TRUE(a < b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_FALSE(b < a) << ascending[i + 1] << " < " << ascending[i];
    EXPECT_TRUE(a <= b && b > a && b >= a);
  }
  // Numbers by value, letters by ASCII code.
  EXPECT_LT(*SemVer::parse("0.1.0-beta.9"), *SemVer::parse("0.1.0-beta.10"));
  // B is 66 and a is 97, so upper case sorts first.
  EXPECT_LT(*SemVer::parse("1.0.0-Beta"), *SemVer::parse("1.0.0-alpha"));
  // A numeric identifier ranks below one with letters, whatever its value.
  EXPECT_LT(*SemVer::parse("1.0.0-99"), *SemVer::parse("1.0.0-a"));
}

TEST(SemVerTest, BuildMetadataAndPrefixDoNotChangeTheValue) {
  EXPECT_EQ(*SemVer::parse("v0.1.0-beta.13+20261113"), *SemVer::parse("0.1.0-beta.13"));
  const auto a = *SemVer::parse("0.1.0-beta.13+a");
  const auto b = *SemVer::parse("0.1.0-beta.13+b");
  // Neither is less, so the ordering agrees with equality when just the build part differs.
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_NE(*SemVer::parse("1.0.0-rc.1"), *SemVer::parse("1.0.0-rc.1.0"));
}

}  // namespace
}  // namespace tavrin
