/*
 * Checks that generated identifiers are random version 4 UUIDs and that parsing is strict about
 * layout but not about letter case. Text comes out in upper case unless the lower-case form is
 * asked for.
 */
#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace tavrin::platform {
namespace {

TEST(Uuid, RandomIsVersion4UpperCase) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    Uuid id = Uuid::random();
    std::string text = id.string();
    ASSERT_EQ(text.size(), 36u);
    // In the 8-4-4-4-12 layout, index 14 starts the third group and holds the version. Index 19
    // starts the fourth and holds the variant, one of 8, 9, A or B.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
    EXPECT_EQ(Uuid::parse(text), id);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, ParseAcceptsOnlyTheCanonicalForm) {
  struct Case {
    const char* text;
    bool ok;
  };
  // The case with C36C4-95A has the right length and number of hyphens, so it fails only if hyphen
  // positions are checked.
  const Case cases[] = {
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true},
      {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"E621E1F8C36C495A93FC0C247A3E6E5F", false},
      {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", false},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5", false},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5G", false},
      {"E621E1F8-C36C4-95A-93FC-0C247A3E6E5F", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Uuid::isValid(c.text), c.ok) << c.text;
  auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(lower->lowercaseString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  EXPECT_TRUE(Uuid().isNil());
  EXPECT_FALSE(lower->isNil());
}

}  // namespace
}  // namespace tavrin::platform
