/*
 * Checks the text rules that every part of a log line passes through: rendering and quoting
 * values, refusing keys, trimming identifiers, hiding home folders and stamping the time. Most
 * tests are tables of input and expected text. Two compare against an independent answer instead,
 * printf for real numbers and a set of regular expressions for redaction, over thousands of
 * generated inputs. HOME and TZ are read through the platform's environment snapshot, so a test
 * that changes them must refresh it afterwards and put things back.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "foundation/diagnostics_log.h"
#include "isolated_home.h"
#include "platform/environment.h"
#include "platform/regex.h"

namespace tavrin {
namespace {

const std::string kEllipsis = "\u2026";

TEST(DiagnosticValueRendering, Table) {
  struct Case {
    DiagnosticValue value;
    std::string expected;
  };
  // Non-finite numbers share the text "nan". The largest unsigned 64-bit value comes out as -1
  // because it is carried as a signed one. Line breaks, tabs and the zero-width space become plain
  // spaces, which in turn make the text need quotes. The limit is 200 characters: 250 are cut and
  // get an ellipsis, exactly 200 pass untouched.
  const std::vector<Case> cases = {
      {DiagnosticValue::d(2.5), "2.500"},
      {DiagnosticValue::d(2.5f), "2.500"},
      {DiagnosticValue::d(std::nan("")), "nan"},
      {DiagnosticValue::d(std::numeric_limits<double>::infinity()), "nan"},
      {DiagnosticValue::d(-std::numeric_limits<double>::infinity()), "nan"},
      {DiagnosticValue::i(-3), "-3"},
      {DiagnosticValue::i(std::uint64_t{18446744073709551615u}), "-1"},
      {DiagnosticValue::b(true), "true"},
      {DiagnosticValue::b(false), "false"},
      {DiagnosticValue::s(""), "\"\""},
      {DiagnosticValue::s("plain"), "plain"},
      {DiagnosticValue::s("a b"), "\"a b\""},
      {DiagnosticValue::s("k=v"), "\"k=v\""},
      {DiagnosticValue::s("say \"hi\" \\ bye"), "\"say \\\"hi\\\" \\\\ bye\""},
      {DiagnosticValue::s("line\nfeed\ttab"), "\"line feed tab\""},
      {DiagnosticValue::s("zero\u200Bwidth"), "\"zero width\""},
      {DiagnosticValue::s(std::string(250, 'a')), std::string(200, 'a') + kEllipsis},
      {DiagnosticValue::s(std::string(200, 'a')), std::string(200, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.rendered(), c.expected);
}

TEST(DiagnosticValueRendering, RealsReadAsPrintfWritesThem) {
  // Picked for rounding and size. 0.0625 is exact in binary and so a true tie at three decimals,
  // 2.0005 is not exact and falls to one side, and -0.0 must keep its sign.
  std::vector<double> values{0.0625, -0.0625, 2.0005, 1.0005, -0.0, 0.0004999, 1e-300, 123456789.0125, 1e20, -1e300};
  // A fixed seed gives the same values in each run, so a failure can be repeated.
  std::mt19937_64 random(14);
  std::uniform_real_distribution<double> spread(-1000.0, 1000.0);
  for (int n = 0; n < 2000; ++n) values.push_back(spread(random));
  for (int n = 0; n < 2000; ++n) values.push_back(double(random() % 2000000) / 2000.0);  // exact halves of 0.001
  for (double value : values) {
    // -1e300 needs the most room: a sign, 301 digits, the point and three decimals, 306 characters
    // in all.
    char expected[400];
    std::snprintf(expected, sizeof expected, "%.3f", value);
    // Stops at the first mismatch instead of reporting thousands.
    ASSERT_EQ(DiagnosticValue::d(value).rendered(), expected) << value;
  }
}

TEST(DiagnosticLevels, RawValuesAndLabels) {
  EXPECT_EQ(diagnosticLevelFromRaw(0), DiagnosticLevel::debug);
  EXPECT_EQ(diagnosticLevelFromRaw(3), DiagnosticLevel::error);
  // Raw values outside 0 to 3 give no level instead of being moved to the nearest one.
  EXPECT_FALSE(diagnosticLevelFromRaw(4).has_value());
  EXPECT_FALSE(diagnosticLevelFromRaw(-1).has_value());
  EXPECT_STREQ(label(DiagnosticLevel::info), "INFO");
  EXPECT_LT(DiagnosticLevel::info, DiagnosticLevel::warn);
}

TEST(DiagnosticsLogRules, ForbiddenKeys) {
  // Case does not matter. Some words also count inside a longer key, as in finalTranscript and
  // xClipBoardY.
  for (const char* key : {"text", "Text", "MESSAGE", "raw_text", "user", "finalTranscript", "xClipBoardY", "title"}) {
    EXPECT_TRUE(DiagnosticsLog::isForbiddenKey(key)) << key;
  }
  // Near misses that must stay usable: "texts" and "contents" are not refused for resembling a
  // listed name, nor "user_count" for starting with one.
  for (const char* key : {"user_count", "bundle", "texts", "id", "raw_chars", "msgs", "tex", "contents"}) {
    EXPECT_FALSE(DiagnosticsLog::isForbiddenKey(key)) << key;
  }
  // Every listed name is refused, in any case.
  for (std::string key : DiagnosticsLog::forbiddenKeys()) {
    EXPECT_TRUE(DiagnosticsLog::isForbiddenKey(key)) << key;
    // The cast is needed because toupper is undefined for a negative char.
    for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(DiagnosticsLog::isForbiddenKey(key)) << key;
  }
}

TEST(DiagnosticsLogRules, Identifier) {
  // Characters outside the allowed set are dropped, not replaced, so "a b/c=d" closes up to
  // "abcd". If nothing remains the result is "unnamed", which keeps the column from being empty.
  // The length limit is 32.
  EXPECT_EQ(DiagnosticsLog::identifier("paste"), "paste");
  EXPECT_EQ(DiagnosticsLog::identifier("a b/c=d"), "abcd");
  EXPECT_EQ(DiagnosticsLog::identifier("!!! ###"), "unnamed");
  EXPECT_EQ(DiagnosticsLog::identifier(""), "unnamed");
  EXPECT_EQ(DiagnosticsLog::identifier(std::string(40, 'k')), std::string(32, 'k'));
  EXPECT_EQ(DiagnosticsLog::identifier("caf\u00E9-ok"), "caf-ok");
  EXPECT_EQ(DiagnosticsLog::identifier("e\u0301x"), "x") << "a letter with a combining mark is one other character";
}

TEST(DiagnosticsLogRules, QuoteAndCap) {
  EXPECT_EQ(DiagnosticsLog::quote("abc"), "abc");
  EXPECT_EQ(DiagnosticsLog::quote(""), "\"\"");
  EXPECT_EQ(DiagnosticsLog::quote("a\\b"), "\"a\\\\b\"");
  // The limit counts the kept text only; the ellipsis comes on top, so the result can be one
  // character longer than asked for.
  EXPECT_EQ(DiagnosticsLog::cap("abcdef", 3), "abc" + kEllipsis);
  EXPECT_EQ(DiagnosticsLog::cap("abc", 3), "abc");
  // Characters, not bytes: three flags of two scalars each.
  EXPECT_EQ(DiagnosticsLog::cap("\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EE\U0001F1F9", 2),
            "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA" + kEllipsis);
}

TEST(DiagnosticsLogRules, Redaction) {
  const std::string home = testing::isolatedHome().string();
  struct Case {
    std::string input;
    std::string expected;
  };
  // Home counts only as a whole path component: ".bak", "2" or "-copy" straight after it makes
  // another folder's name, which stays. Shared is spared under /Users only when it is the full
  // name, so Sharedstuff is treated as a person. Text that already says <user> is unchanged, so
  // redacting twice does no harm. A carriage return and a newline become one space each.
  const std::vector<Case> cases = {
      {home + "/Library/VemoVantle Fake/x", "~/Library/VemoVantle Fake/x"},
      {home, "~"},
      {"(" + home + ")", "(~)"},
      {home + ".bak/x", home + ".bak/x"},
      {home + "2/other", home + "2/other"},
      {home + "-copy/x", home + "-copy/x"},
      {home + " and " + home + "/y", "~ and ~/y"},
      {"/System/Volumes/Data" + home + "/z", "~/z"},
      {"/Users/someone/x and /Users/Shared/y", "/Users/<user>/x and /Users/Shared/y"},
      {"/Users/Sharedstuff/x", "/Users/<user>/x"},
      {"/Users/<user>/x", "/Users/<user>/x"},
      {"'/Users/bob'", "'/Users/<user>'"},
      {"/Users/", "/Users/"},
      // Linux homes: anyone's, with no shared folder to spare.
      {"/home/alice/.local/share/tavrin/x", "/home/<user>/.local/share/tavrin/x"},
      {"\"/home/bob\" and /home/<user>/y", "\"/home/<user>\" and /home/<user>/y"},
      {"/home/Shared/z", "/home/<user>/z"},
      {"/home/", "/home/"},
      {"a\r\nb", "a  b"},
  };
  for (const auto& c : cases) EXPECT_EQ(DiagnosticsLog::redact(c.input), c.expected) << c.input;
}

// A home folder set after the first line was written (a self-test's own, or
// a test's) is the one redacted: the forms follow the environment snapshot.
TEST(DiagnosticsLogRules, RedactionFollowsTheHomeFolderOfTheCurrentSnapshot) {
  const std::string home = testing::isolatedHome().string();
  const std::string moved = (testing::isolatedRoot() / "moved-home").string();
  // Redacts once with the first home, so that whatever is prepared for it already exists when HOME
  // changes.
  ASSERT_EQ(DiagnosticsLog::redact(home + "/x"), "~/x");
  // Puts HOME back if the test is left early. The explicit restore further down is part of what is
  // tested; this one is for the tests that run after it.
  struct HomeBack {
    std::string home;
    ~HomeBack() {
      setenv("HOME", home.c_str(), 1);
      platform::refreshEnvironment();
    }
  } back{home};
  setenv("HOME", moved.c_str(), 1);
  platform::refreshEnvironment();
  EXPECT_EQ(DiagnosticsLog::redact(moved + "/x"), "~/x");
  EXPECT_NE(DiagnosticsLog::redact(home + "/x"), "~/x");
  // Rendering a value applies the same redaction, so it has to follow the change too.
  EXPECT_EQ(DiagnosticValue::s(moved + "/y").rendered(), "~/y");
  setenv("HOME", home.c_str(), 1);
  platform::refreshEnvironment();
  EXPECT_EQ(DiagnosticsLog::redact(home + "/x"), "~/x");
  EXPECT_NE(DiagnosticsLog::redact(moved + "/x"), "~/x");
}

// Redaction by the definition: each home form as a whole path component, then
// anyone else's home folder, by regular expressions.
std::string referenceRedaction(std::string text) {
  const std::string home = testing::isolatedHome().string();
  std::vector<std::string> forms{home};
  // The home folder may be reached through a link, so its resolved path is a second form to hide
  // when it differs.
  char resolved[PATH_MAX];
  if (::realpath(home.c_str(), resolved) && home != resolved) forms.emplace_back(resolved);
  forms.push_back("/System/Volumes/Data" + home);
  // Longest first. If the plain home were replaced first, "/System/Volumes/Data" + home would end
  // up as "/System/Volumes/Data~" and the longer form could no longer match.
  std::stable_sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& form : forms) {
    // The home path is escaped so that a dot in it matches only a dot. The lookahead checks the
    // next character without consuming it, so the slash or bracket after the path survives.
    auto regex = platform::Regex::compile(platform::Regex::escapePattern(form) + "(?=/|$|[^A-Za-z0-9._-])");
    text = regex.regex->replaceAllLiteral(text, "~");
  }
  // The first exclusion spares Shared only at the end of a name, the second leaves finished <user>
  // marks alone. The name itself runs up to a slash, white space, a quote or one of the listed
  // signs.
  auto others = platform::Regex::compile("/Users/(?!Shared(?:/|$|[^A-Za-z0-9._-]))(?!<user>)[^/\\s\"'<>:;,]+");
  text = others.regex->replaceAllLiteral(text, "/Users/<user>");
  auto linuxHomes = platform::Regex::compile("/home/(?!<user>)[^/\\s\"'<>:;,]+");
  return linuxHomes.regex->replaceAllLiteral(text, "/home/<user>");
}

TEST(DiagnosticsLogRules, RedactionMatchesItsDefinitionOnMixedPaths) {
  const std::string home = testing::isolatedHome().string();
  // Pieces that join into near misses. "/Users/", "Shared" and "x9" make "/Users/Sharedx9", which
  // must be hidden, while "/Users/", "Shared" and ":" must stay. The wide and non-breaking spaces,
  // the line separator and the combining accent test where a name ends outside ASCII.
  const std::vector<std::string> pieces{"/Users/", "/home/", "Shared", "<user>", home, "/System/Volumes/Data", "bob", ".",
                                        "-", "_", " ", "/", "\u00E9", "\u00A0", "\u2003", "\u2028", ":", "'",
                                        "\"", ",", "x9", "\u0301"};
  std::mt19937 random(14);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Joins 0 to 8 pieces, so the empty text comes up as well.
    for (std::size_t n = random() % 9; n > 0; --n) text += pieces[random() % pieces.size()];
    ASSERT_EQ(DiagnosticsLog::redact(text), referenceRedaction(text)) << text;
  }
}

TEST(DiagnosticsLogRules, ResolvedDirectory) {
  EXPECT_EQ(DiagnosticsLog::resolvedDirectory({{"VEMOVANTLE_LOG_DIR", "/x/logs"}}), "/x/logs");
  auto fallback = testing::isolatedHome() / ".local/state/tavrin";
  // An empty variable counts as unset here, and the state folder under home is used.
  EXPECT_EQ(DiagnosticsLog::resolvedDirectory({{"VEMOVANTLE_LOG_DIR", ""}}), fallback);
  EXPECT_EQ(DiagnosticsLog::resolvedDirectory(DiagnosticsLog::Environment{}), fallback);
  // The log follows the state place's variable from the environment it is given.
  EXPECT_EQ(DiagnosticsLog::resolvedDirectory({{"XDG_STATE_HOME", "/x/state"}}), "/x/state/tavrin");
}

TEST(DiagnosticsLogRules, SharedSwitches) {
  EXPECT_FALSE(DiagnosticsLog::sharedEnabled({"/bin/tavrin", "--log-selftest"}));
  EXPECT_FALSE(DiagnosticsLog::sharedEnabled({"/bin/tavrin", "--settings-snapshot", "/out"}));
  EXPECT_FALSE(DiagnosticsLog::sharedEnabled({"/bin/tavrin", "--ui-preview"}));
  // A switch that merely resembles a self-test does not turn the log off.
  EXPECT_TRUE(DiagnosticsLog::sharedEnabled({"/bin/tavrin", "--selftest-ish"}));
  EXPECT_TRUE(DiagnosticsLog::sharedEnabled({"/bin/tavrin"}));
  EXPECT_EQ(DiagnosticsLog::sharedMinimumLevel({{"VEMOVANTLE_LOG_DEBUG", "1"}}), DiagnosticLevel::debug);
  // Only "1" lowers the level to debug in these cases; "true" leaves it at info.
  EXPECT_EQ(DiagnosticsLog::sharedMinimumLevel({{"VEMOVANTLE_LOG_DEBUG", "true"}}), DiagnosticLevel::info);
}

TEST(DiagnosticsLogFormat, LineLayout) {
  // Fixed to the millisecond so the pattern can demand .123. The zone is whatever the machine
  // uses, so the pattern accepts either Z or an offset.
  platform::WallTime at{std::chrono::milliseconds(1'700'000'000'123)};
  std::string line = DiagnosticsLog::format(DiagnosticLevel::info, "paste", "sent",
                                            {{"bundle", DiagnosticValue::s("com.apple.TextEdit")},
                                             {"text", DiagnosticValue::s("secret")},
                                             {"n", DiagnosticValue::i(2)}},
                                            at);
  auto pattern = platform::Regex::compile(
      R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.123(Z|[+-]\d{2}:\d{2}) INFO  paste     sent bundle=com\.apple\.TextEdit n=2$)");
  EXPECT_TRUE(pattern.regex->search(line)) << line;

  // The level is padded to five characters and the component to nine, each followed by a space.
  // "&&&" has nothing usable and becomes "unnamed"; "e v" closes up to "ev".
  std::string odd = DiagnosticsLog::format(DiagnosticLevel::warn, "&&&", "e v", {}, at);
  EXPECT_NE(odd.find(" WARN  unnamed   ev"), std::string::npos) << odd;
  // A component longer than its column is kept whole and pushes the event to the right.
  std::string longComponent = DiagnosticsLog::format(DiagnosticLevel::error, "abcdefghijkl", "x", {}, at);
  EXPECT_NE(longComponent.find(" ERROR abcdefghijkl x"), std::string::npos) << longComponent;
}

TEST(DiagnosticsLogFormat, TimestampZone) {
  platform::WallTime at{std::chrono::milliseconds(1'700'000'000'999)};
  setenv("TZ", "UTC", 1);
  // Without the refresh the new TZ would stay unseen, since the zone comes from the snapshot.
  tavrin::platform::refreshEnvironment();
  EXPECT_EQ(DiagnosticsLog::timestamp(at), "2023-11-14T22:13:20.999Z");
  setenv("TZ", "Asia/Kolkata", 1);
  tavrin::platform::refreshEnvironment();
  // The same instant, five and a half hours ahead, which also moves it to the next date. The
  // milliseconds do not change.
  EXPECT_EQ(DiagnosticsLog::timestamp(at), "2023-11-15T03:43:20.999+05:30");
  unsetenv("TZ");
  tavrin::platform::refreshEnvironment();
}

TEST(DiagnosticsLogFormat, TimestampsFollowTheZoneAcrossAChange) {
  // New York left summer time at 06:00 UTC on 5 November 2023: the second
  // before and the second after carry different offsets, and times just
  // before the epoch round down to the earlier second.
  setenv("TZ", "America/New_York", 1);
  tavrin::platform::refreshEnvironment();
  using std::chrono::milliseconds;
  // 05:59:59.500 UTC, still four hours behind. Half a second later the offset is five hours, so
  // the local clock goes back from 01:59:59 to 01:00:00.
  EXPECT_EQ(DiagnosticsLog::timestamp(platform::WallTime(milliseconds(1'699'163'999'500))),
            "2023-11-05T01:59:59.500-04:00");
  EXPECT_EQ(DiagnosticsLog::timestamp(platform::WallTime(milliseconds(1'699'164'000'000))),
            "2023-11-05T01:00:00.000-05:00");
  EXPECT_EQ(DiagnosticsLog::timestamp(platform::WallTime(milliseconds(1'699'164'000'001))),
            "2023-11-05T01:00:00.001-05:00");
  setenv("TZ", "UTC", 1);
  tavrin::platform::refreshEnvironment();
  // One millisecond before the epoch is second -1 plus 999 milliseconds. Rounding towards zero
  // would give second 0 and a negative fraction.
  EXPECT_EQ(DiagnosticsLog::timestamp(platform::WallTime(milliseconds(-1))), "1969-12-31T23:59:59.999Z");
  // The same instant as the last New York check, now in UTC: an offset remembered from the old
  // zone must not be used again.
  EXPECT_EQ(DiagnosticsLog::timestamp(platform::WallTime(milliseconds(1'699'164'000'001))),
            "2023-11-05T06:00:00.001Z");
  unsetenv("TZ");
  tavrin::platform::refreshEnvironment();
}

}  // namespace
}  // namespace tavrin
