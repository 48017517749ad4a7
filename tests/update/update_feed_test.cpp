/*
 * Feeds hand-built update documents to UpdateFeed::parse and checks which are refused whole and
 * which merely lose a part. A document without a valid version gives no feed, while a bad page or
 * download block is dropped and the rest survives. The later tests call the helpers directly:
 * httpsURL and onSite for links, plainNote for the text of a note. Site-dependent inputs are built
 * from kSite and onSite, so they follow the domain the code reports.
 */
#include <gtest/gtest.h>

#include "platform/json.h"
#include "update/update_feed.h"
#include "update_site.h"

namespace tavrin {
namespace {

using platform::Json;

std::string doc(const Json& json) { return platform::dumpJson(json); }

TEST(UpdateFeedTest, SizeLimitIsExactlyMaxBytes) {
  EXPECT_FALSE(UpdateFeed::parse(""));
  const std::string small = doc(Json{{"version", "1.0.0"}});
  // Trailing spaces are legal JSON, so the padding changes the size and leaves the content valid:
  // one more space below is refused for length alone.
  std::string exact = small + std::string(UpdateFeed::maxBytes - small.size(), ' ');
  // The padding is computed from maxBytes, so the literal is what catches a change of the limit
  // itself.
  ASSERT_EQ(exact.size(), 65536u);
  EXPECT_TRUE(UpdateFeed::parse(exact));
  EXPECT_FALSE(UpdateFeed::parse(exact + " "));
}

TEST(UpdateFeedTest, RejectsDocumentsWithoutAValidVersion) {
  // Covers non-JSON, JSON that is not an object, and a version that is missing, of the wrong type
  // or out of range. The last input has a good version, yet a raw 0xFF byte inside notes sinks the
  // whole document, whereas notes of the wrong type do not.
  const std::string inputs[] = {"<html>404</html>", "[]", "\"1.0.0\"", "{oops",
                                doc(Json{{"version", "beta"}}), doc(Json{{"version", 14}}),
                                doc(Json{{"notes", "x"}}), "{\"version\":\"1.0.0\"} trailing",
                                doc(Json{{"version", "1000000000.0.0"}}), doc(Json{{"version", nullptr}}),
                                std::string("{\"version\":\"1.0.0\",\"notes\":\"\xff\"}")};
  for (const auto& input : inputs) EXPECT_FALSE(UpdateFeed::parse(input)) << input;
}

TEST(UpdateFeedTest, VersionAloneIsAFeed) {
  const auto feed = UpdateFeed::parse(doc(Json{{"version", "0.2.0"}, {"notes", 12}, {"page", false}}));
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->version.description(), "0.2.0");
  EXPECT_EQ(feed->notes, "");
  EXPECT_FALSE(feed->page);
  EXPECT_FALSE(feed->mac);
  EXPECT_FALSE(feed->windows);
}

TEST(UpdateFeedTest, PageMustBeAnHttpsLinkOnTheSite) {
  struct Case {
    std::string page;
    bool kept;
  };
  // The lookalike hosts defeat simple text matching: one begins with the site's name, another ends
  // with it without a dot before it. User info is refused even when the host is right.
  const Case cases[] = {
      {onSite("/products/tavrin"), true},
      {"https://www." + kSite + "/products/tavrin", true},
      {"HTTPS://" + kSite + "/x", true},
      {"https://" + kSite + ".elsewhere.test/x", false},
      {"https://not" + kSite + "/x", false},
      {"https://elsewhere.test/tavrin", false},
      {"http://" + kSite + "/x", false},
      {"https://user:secret@" + kSite + "/x", false},
      {"https://user@" + kSite + "/x", false},
      {"ftp://" + kSite + "/x", false},
  };
  for (const auto& c : cases) {
    const auto feed = UpdateFeed::parse(doc(Json{{"version", "0.2.0"}, {"page", c.page}}));
    ASSERT_TRUE(feed) << c.page;
    EXPECT_EQ(feed->page.has_value(), c.kept) << c.page;
  }
}

TEST(UpdateFeedTest, DownloadBlocksAreCheckedOneByOne) {
  struct Case {
    const char* name;
    Json block;
    bool kept;
  };
  // Unlike page, a download may live on another host, as the first case shows. The non-hex digest
  // has the full 64 characters, so its length cannot be what refuses it. A version may be absent,
  // but a malformed one drops the block.
  const Case cases[] = {
      {"plain", Json{{"url", "https://cdn.elsewhere.test/a.dmg"}, {"sha256", kDigest}}, true},
      {"http link", Json{{"url", "http://cdn.elsewhere.test/a.dmg"}, {"sha256", kDigest}}, false},
      {"short hash", Json{{"url", onSite("/a.dmg")}, {"sha256", std::string(63, 'a')}}, false},
      {"non-hex hash", Json{{"url", onSite("/a.dmg")}, {"sha256", std::string(63, 'a') + "g"}}, false},
      {"bad version", Json{{"url", onSite("/a.dmg")}, {"sha256", kDigest}, {"version", "x"}}, false},
      {"number version", Json{{"url", onSite("/a.dmg")}, {"sha256", kDigest}, {"version", 2}}, false},
      {"no url", Json{{"sha256", kDigest}}, false},
      {"not an object", Json::array(), false},
  };
  for (const auto& c : cases) {
    const auto feed = UpdateFeed::parse(doc(Json{{"version", "0.1.0"}, {"mac", c.block}, {"windows", c.block}}));
    ASSERT_TRUE(feed) << c.name;
    EXPECT_EQ(feed->mac.has_value(), c.kept) << c.name;
    EXPECT_EQ(feed->windows.has_value(), c.kept) << c.name;
  }
}

TEST(UpdateFeedTest, BlockVersionAndDigestCase) {
  // 64 hex digits in mixed case: parsing accepts them and stores lowercase, so later comparisons
  // see one form.
  const std::string upper = std::string(32, 'A') + std::string(32, 'f');
  const Json feedJson = {{"version", "0.1.0-beta.14"},
                         {"mac", {{"url", onSite("/m.dmg")}, {"sha256", upper}, {"version", "0.2.0"}}},
                         {"windows", {{"url", onSite("/w.exe")}, {"sha256", kDigest}}}};
  const auto feed = UpdateFeed::parse(doc(feedJson));
  ASSERT_TRUE(feed && feed->mac && feed->windows);
  EXPECT_EQ(feed->mac->version.description(), "0.2.0");
  EXPECT_EQ(feed->mac->sha256, std::string(32, 'a') + std::string(32, 'f'));
  // The windows block names no version, so it takes the feed's; the mac block's own 0.2.0 wins
  // over it.
  EXPECT_EQ(feed->windows->version.description(), "0.1.0-beta.14");
}

TEST(UpdateFeedTest, LinkRules) {
  const std::string base = "https://" + kSite + "/";
  // The filler brings the whole link to 500 characters whatever the domain's length; 501 is
  // refused.
  EXPECT_TRUE(UpdateFeed::httpsURL(base + std::string(500 - base.size(), 'a')));
  EXPECT_FALSE(UpdateFeed::httpsURL(base + std::string(501 - base.size(), 'a')));
  const std::string refused[] = {base + "a b", base + "a\\b", base + "caf\u00e9", base + "a\tb",
                                 "https:///nohost", "https://", "not a link", "//" + kSite + "/x", ""};
  for (const auto& link : refused) EXPECT_FALSE(UpdateFeed::httpsURL(link)) << link;
  const auto url = UpdateFeed::httpsURL("HTTPS://cdn.elsewhere.test/a.dmg?x=1");
  ASSERT_TRUE(url);
  // The link keeps its original spelling, uppercase scheme included. Being valid https is separate
  // from being on the site, which the next check denies.
  EXPECT_EQ(url->absoluteString(), "HTTPS://cdn.elsewhere.test/a.dmg?x=1");
  EXPECT_FALSE(UpdateFeed::onSite(*url));
}

TEST(UpdateFeedTest, NoteBecomesOneShortLine) {
  EXPECT_EQ(UpdateFeed::plainNote("  New Year update.\nFaster  start. "), "New Year update. Faster start.");
  // The explicit length 7 carries the text past its NUL, where a plain C string would end.
  EXPECT_EQ(UpdateFeed::plainNote(std::string("a\0b\r\n\tc", 7)), "a b c");
  EXPECT_EQ(UpdateFeed::plainNote("a\u2028b\u2029c"), "a b c");
  // Only U+0020 separates: a no-break space stays.
  EXPECT_EQ(UpdateFeed::plainNote("a\u00a0 b"), "a\u00a0 b");
  EXPECT_EQ(UpdateFeed::plainNote(std::string(160, 'x')), std::string(160, 'x'));
  // The ellipsis counts towards the 160: 161 characters become 159 plus the mark.
  EXPECT_EQ(UpdateFeed::plainNote(std::string(161, 'x')), std::string(159, 'x') + "\u2026");
  // Characters, not bytes: 160 "e" with a combining accent stay whole.
  std::string accented;
  for (int i = 0; i < 160; ++i) accented += "e\u0301";
  EXPECT_EQ(UpdateFeed::plainNote(accented), accented);
  const std::string cut = UpdateFeed::plainNote(accented + "e\u0301");
  // Each accented character is 3 bytes, one for "e" and two for the accent, so 159 of them end at
  // byte 477.
  EXPECT_EQ(cut, accented.substr(0, 159 * 3) + "\u2026");
  // Long clusters (a family emoji is five scalars) are never split by the cut.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  std::string families;
  for (int i = 0; i < 400; ++i) families += family;
  std::string expected;
  for (int i = 0; i < 159; ++i) expected += family;
  EXPECT_EQ(UpdateFeed::plainNote(families), expected + "\u2026");
  // Broken UTF-8 reads as U+FFFD, never as raw bytes.
  EXPECT_EQ(UpdateFeed::plainNote("a\xff b"), "a\uFFFD b");
}

}  // namespace
}  // namespace tavrin
