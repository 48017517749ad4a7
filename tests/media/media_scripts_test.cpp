// The script texts: quoting, the wrapper, the player bodies, the tab listing and
// the page script, and the texts' refusal of values they cannot carry safely.
#include <gtest/gtest.h>

#include "media/base64.h"
#include "media/decimal_text.h"
#include "media/mac_media_adapter.h"
#include "media/media_scripts.h"

namespace tavrin {
namespace {

// Splits at each line feed and keeps what follows the last one, so n line feeds give n + 1 lines.
// Empty text gives one empty line, and a trailing line feed would show up as an extra empty line
// in a count.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The condition assigns `end` before the body reads it, and moving `start` to `end + 1` drops
  // the line feed itself.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

// Backslashes have to be doubled before the other escapes add their own, or those new backslashes
// would be doubled too. The two characters \" must become the four characters \\\" between the
// outer quotes. Carriage returns, tabs and non-ASCII letters pass through unchanged.
TEST(MediaScriptsTest, QuoteEscapesBackslashFirstThenQuotesThenLineFeeds) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b\\c\nd", "\"a\\\"b\\\\c\\nd\""},
      {"\\\"", "\"\\\\\\\"\""},  // a backslash before a quote is never escaped twice
      {"cr\rtab\t", "\"cr\rtab\t\""},
      {"caf\u00e9", "\"caf\u00e9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(MediaScripts::quote(c.text), c.quoted) << c.text;
}

TEST(MediaScriptsTest, ScriptSourceWrapsTheBodyForTheApplicationWithAOneSecondLimit) {
  // The body goes in as it stands, so a body of two lines becomes two script lines. The running
  // check encloses the tell block, and the text ends without a line feed.
  EXPECT_EQ(MediaScripts::scriptSource("com.spotify.client", "play\npause"),
            "with timeout of 1 seconds\n"
            "if application id \"com.spotify.client\" is running then\n"
            "tell application id \"com.spotify.client\"\n"
            "play\npause\n"
            "end tell\nend if\nend timeout");
}

TEST(MediaScriptsTest, PlayerStateExpressionsAndPauseCommands) {
  // All three players answer in the same order: playing flag, item id, position in seconds. The
  // pause and resume scripts address these as items 1 to 3, so reordering one expression would
  // break their comparisons.
  EXPECT_EQ(MediaScripts::stateExpression("org.videolan.vlc"),
            "{playing, path of current item as text, current time as real}");
  EXPECT_EQ(MediaScripts::stateExpression("com.apple.Music"),
            "{player state is playing, persistent ID of current track as text, player position as real}");
  EXPECT_EQ(MediaScripts::stateExpression("com.spotify.client"),
            "{player state is playing, id of current track as text, player position as real}");
  EXPECT_EQ(MediaScripts::pauseCommand("org.videolan.vlc"), "play");
  EXPECT_EQ(MediaScripts::pauseCommand("com.apple.Music"), "pause");
  EXPECT_EQ(MediaScripts::pauseCommand("com.spotify.client"), "pause");
  EXPECT_EQ(MediaScripts::snapshotBody("com.spotify.client"),
            "return {player state is playing, id of current track as text, player position as real}");
}

TEST(MediaScriptsTest, NativePauseAndResumeBodies) {
  const std::string s = "{player state is playing, id of current track as text, player position as real}";
  // The state is returned only inside the `if`, so a player that was not playing yields no value.
  // It is read again after the pause, which makes the returned position the one where playback
  // stopped.
  EXPECT_EQ(MediaScripts::nativePauseScript("com.spotify.client"),
            "if item 1 of " + s + " then\npause\nreturn " + s + "\nend if");
  // The state is stored in `s` once, so all the conditions judge the same moment. The id passes
  // through quoting because it may hold quotes itself, and 10.0 becomes the open range 9.85 to
  // 10.15.
  EXPECT_EQ(MediaScripts::nativeResumeScript("com.spotify.client", "spotify:track:\"x\"", 10.0),
            "set s to " + s +
                "\nif (item 1 of s is false) and (item 2 of s is \"spotify:track:\\\"x\\\"\") and "
                "((item 3 of s) > 9.85) and ((item 3 of s) < 10.15) then\nplay\nend if");
}

TEST(MediaScriptsTest, ResumeBoundsAreShortestRoundTripDecimals) {
  struct Case {
    double time;
    std::string low;
    std::string high;
  };
  // The bounds are time - 0.15 and time + 0.15 in double arithmetic, written without rounding: 0.3
  // + 0.15 gives 0.44999999999999996. At time 0 the lower bound is negative, so position 0 still
  // passes the strict comparison. Large values stay in plain notation, without an exponent.
  const Case cases[] = {{10.0, "9.85", "10.15"}, {0.0, "-0.15", "0.15"}, {0.3, "0.15", "0.44999999999999996"},
                        {1e12, "999999999999.85", "1000000000000.15"}};
  for (const auto& c : cases) {
    const std::string script = MediaScripts::nativeResumeScript("com.apple.Music", "id", c.time);
    // Searching for the closing text along with the number makes sure the whole number matches,
    // not just its first digits.
    EXPECT_NE(script.find("> " + c.low + ") and"), std::string::npos) << script;
    EXPECT_NE(script.find("< " + c.high + ") then"), std::string::npos) << script;
  }
}

TEST(MediaScriptsTest, TabListingAndSetupProbe) {
  // The active tab of each window is collected first and returned ahead of the full listing, so a
  // reader can tell the two groups apart by position.
  EXPECT_EQ(MediaScripts::tabListingScript(),
            "set priorityIDs to {}\nrepeat with w in windows\nset end of priorityIDs to id of active tab of w\n"
            "end repeat\nreturn {priorityIDs, id of every tab of every window}");
  // Without a window there is no tab to run in, so the probe then returns no value instead of
  // failing.
  EXPECT_EQ(MediaScripts::browserSetupScript(),
            "if (count of windows) > 0 then return execute active tab of front window javascript \"true\"");
}

TEST(MediaScriptsTest, PageScriptCarriesTokenAndActionAndHasEveryLine) {
  const std::string script = *MediaScripts::browserJavaScript("test-token", "resume");
  const auto lines = linesOf(script);
  // This must be an ASSERT: the indexes below reach 40 and would run past the end of a shorter
  // list.
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(lines[0], "(() => {");
  EXPECT_EQ(lines[1], "  const key = '__vemoDictationMedia', token = 'test-token', action = 'resume';");
  // A page that already holds a pause state refuses a second pause, so the first state is not
  // overwritten.
  EXPECT_EQ(lines[3], "    if (window[key]) return 0;");
  EXPECT_EQ(lines[7], "      if (e.paused || e.ended || e.muted || e.volume === 0 || !e.currentSrc) continue;");
  // The position is read after the pause, because the resume condition compares the element's
  // later position with this one.
  EXPECT_EQ(lines[12], "      state.entries.push(item); e.pause(); item.time = e.currentTime;");
  EXPECT_EQ(lines[21],
            "      for (const item of state.entries) for (const event of item.events) "
            "item.e.removeEventListener(event, item.change);");
  EXPECT_EQ(lines[22], "    }, 180000);");
  // Past this point the page state must exist and carry the caller's token, so one session cannot
  // check or end the pause of another.
  EXPECT_EQ(lines[27], "  const s = window[key]; if (!s || s.token !== token) return 0;");
  EXPECT_EQ(lines[28], "  if (action === 'check') return 1;");
  // Resuming needs an element that is untouched, still attached, paused, on the same source and
  // within 0.15 seconds of the stored position. Any one mismatch leaves it paused.
  EXPECT_EQ(lines[35],
            "    if (action === 'resume' && !s.changed && !item.changed && e.isConnected && e.paused && !e.ended && "
            "e.currentSrc === item.src && Math.abs(e.currentTime - item.time) < 0.15) {");
  // Starting playback can fail in two ways, by throwing or by a rejected promise. Both are
  // swallowed so that one element cannot end the script early.
  EXPECT_EQ(lines[36], "      try { const p = e.play(); if (p && p.catch) p.catch(() => {}); } catch (_) {}");
  EXPECT_EQ(lines[39], "  return 1;");
  EXPECT_EQ(lines[40], "})()");
}

TEST(MediaScriptsTest, TabCommandRunsThePageScriptInTheNamedTab) {
  const std::string page = *MediaScripts::browserJavaScript("test-token", "pause");
  // The page script is quoted once more because it sits inside an AppleScript string. The return
  // inside the loop stops at the first window holding the tab, and a tab found in no window gives
  // 0.
  EXPECT_EQ(*MediaScripts::browserCommand("123", "test-token", "pause"),
            "repeat with w in windows\n"
            "  if exists (tab id \"123\" of w) then\n"
            "    return execute (tab id \"123\" of w) javascript " + MediaScripts::quote(page) + "\n"
            "  end if\nend repeat\nreturn 0");
}

TEST(MediaScriptsTest, ScriptsAreBuiltOnlyForSafeTokensActionsAndTabIDs) {
  const std::string uuid = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  EXPECT_TRUE(MediaScripts::browserJavaScript(uuid, "check"));
  EXPECT_TRUE(MediaScripts::browserJavaScript("test-token", "release"));
  // The token lands inside a single-quoted JavaScript literal, so quotes, spaces, line feeds,
  // backslashes and non-ASCII letters are all refused, as is empty text.
  for (const std::string token : {"", "x'; alert(1); '", "a b", "t\nx", "tok\\en", "\u00e9"})
    EXPECT_FALSE(MediaScripts::browserJavaScript(token, "pause")) << token;
  // Actions must match exactly, including case.
  for (const std::string action : {"", "play", "pause'", "PAUSE", "pause;"})
    EXPECT_FALSE(MediaScripts::browserJavaScript("test-token", action)) << action;
  // A tab id is digits only: a sign, a leading space or a decimal point is enough to refuse it,
  // while "0" below is accepted.
  for (const std::string tab : {"", "12a", "-1", "1 of w) javascript \"x\"", " 1", "1.5"})
    EXPECT_FALSE(MediaScripts::browserCommand(tab, "test-token", "pause")) << tab;
  EXPECT_TRUE(MediaScripts::browserCommand("0", uuid, "release"));
}

TEST(DecimalTextTest, WritesShortestRoundTripAndReadsWholeTextsOnly) {
  EXPECT_EQ(DecimalText::format(10.0), "10");
  EXPECT_EQ(DecimalText::format(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(DecimalText::format(12.5), "12.5");
  // Compared for exact equality, since the written text must give back the same double. 5e-324 is
  // the smallest positive double.
  for (double value : {0.0, 9.85, 1e12, 123.456789, 5e-324}) EXPECT_EQ(DecimalText::parse(DecimalText::format(value)), value);

  EXPECT_EQ(DecimalText::parse("10"), 10.0);
  EXPECT_EQ(DecimalText::parse("1e3"), 1000.0);
  // The texts with a zero byte need an explicit length, or the constructor would stop at that
  // byte. "\0" and "1" are separate literals because "\01" would be read as one octal escape.
  for (const std::string& bad : std::vector<std::string>{"", " 1", "\t1", std::string("\0" "1", 2), std::string("1\0", 2),
                                                        "1,5", "1x", "+1"})
    EXPECT_FALSE(DecimalText::parse(bad)) << bad;
}

TEST(Base64Test, EncodesStandardAndDecodesStrictly) {
  EXPECT_EQ(Base64::encode(""), "");
  EXPECT_EQ(Base64::encode("track-1"), "dHJhY2stMQ==");
  // Two bytes fill three characters and one pad. The slashes show the standard alphabet; the URL
  // form of the same bytes, "-_4=", is refused below.
  EXPECT_EQ(Base64::encode("\xff\xfe"), "//4=");
  EXPECT_EQ(Base64::decode("dHJhY2stMQ=="), "track-1");
  EXPECT_EQ(Base64::decode("//4="), "\xff\xfe");
  EXPECT_EQ(Base64::decode(""), "");
  // "dHJhY2stMR==" differs from the valid text only in bits that decoding discards: Q is 010000
  // and R is 010001, and the last four must be zero. Missing or misplaced padding and any
  // whitespace are refused as well.
  for (const std::string bad : {"dHJhY2stMQ", "dHJh\nY2stMQ==", "dHJh Y2stMQ==", "%%%", "dHJhY2stMR==", "=AAA",
                                "AA=A", "A===", "-_4=", "dHJhY2stMQ==\n"})
    EXPECT_FALSE(Base64::decode(bad)) << bad;
}

}  // namespace
}  // namespace tavrin
