#include <gtest/gtest.h>

#include "platform/net/url.h"

namespace tavrin::platform {
namespace {

TEST(UrlTest, ReadsThePartsAndKeepsTheText) {
  const auto url = Url::parse("HTTPS://user:secret@Vemo.Example:8443/tavrin/Tavrin-1.0.dmg?x=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->absoluteString(), "HTTPS://user:secret@Vemo.Example:8443/tavrin/Tavrin-1.0.dmg?x=1#top");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->user(), "user");
  EXPECT_EQ(url->password(), "secret");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/tavrin/Tavrin-1.0.dmg");
  EXPECT_EQ(url->query(), "x=1");
  EXPECT_EQ(url->fragment(), "top");
  EXPECT_EQ(url->lastPathComponent(), "Tavrin-1.0.dmg");
  EXPECT_EQ(Url::parse("https://a.test")->lastPathComponent(), "");
  EXPECT_EQ(Url::parse("https://a.test/dir/")->lastPathComponent(), "dir");
}

TEST(UrlTest, PlainLinkHasNoOptionalParts) {
  const auto url = Url::parse("https://vemo.example/tavrin/latest.json");
  ASSERT_TRUE(url);
  EXPECT_FALSE(url->user());
  EXPECT_FALSE(url->password());
  EXPECT_FALSE(url->query());
  EXPECT_FALSE(url->fragment());
  EXPECT_FALSE(url->port());
}

TEST(UrlTest, RefusesWhatIsNotAnAbsoluteAddress) {
  const std::string refused[] = {"", "vemo.example/x", "/relative", "https://exa mple.test/",
                                 std::string("https://a.test/\0x", 16)};
  for (const auto& text : refused) EXPECT_FALSE(Url::parse(text)) << text;
}

}  // namespace
}  // namespace tavrin::platform
