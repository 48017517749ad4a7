/*
 * Pins the exact strings built for the diagnostics bundle, the credits pages and the feedback
 * link. Most tests are tables: each row's input goes through one function and the result is
 * compared whole, so a change of wording, quoting or order fails here. The tests that depend on
 * files build a private temporary folder and pass its root in, and the memory test also passes a
 * lambda in place of the tool runner. No state is shared, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/diagnostics_readme.h"
#include "platform/system_info.h"
#include "support/diagnostics_texts.h"
#include "support/notice_credits.h"
#include "support/support_links.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using platform::Json;
using testing::TempDir;
using testing::writeFile;

// The rows hold the rules of rendering one value: when a string gets quotes, where long text and
// long lists are cut, how the home folder is shortened, and which keys of an object are left out.
TEST(DiagnosticsTexts, DescribeTable) {
  // Five elements more than the output shows: 0 to 19 are printed and one ellipsis stands for 20
  // to 24.
  Json list25 = Json::array();
  for (int i = 0; i < 25; ++i) list25.push_back(i);
  std::string first20 = "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, \u2026]";
  std::string home = platform::homeDirectory().string();
  struct Case {
    Json value;
    std::string described;
  };
  // 400 letters become 300 and an ellipsis without quotes. 400 blanks are cut the same way but
  // quoted, with the ellipsis inside the quotes. The object rows expect transcriptText and body to
  // vanish together with their keys, a to come before b although b is written first, and the array
  // inside b's array to shrink to its type name.
  const Case cases[] = {
      {Json("plain"), "plain"},
      {Json("two words"), "\"two words\""},
      {Json(std::string(400, 'a')), std::string(300, 'a') + "\u2026"},
      {Json(std::string(400, ' ')), "\"" + std::string(300, ' ') + "\u2026\""},
      {Json(home + "/Music"), "~/Music"},
      {Json(true), "true"},
      {Json(1), "1"},
      {Json(0), "0"},
      {Json(42), "42"},
      {Json(1.5), "1.5"},
      {Json(nullptr), "<Null>"},
      {list25, first20},
      {Json{{"reason", "x"}, {"transcriptText", "secret"}, {"body", "secret"}}, "{reason: x}"},
      {Json{{"b", Json::array({1, Json::array({2})})}, {"a", 1}}, "{a: 1, b: [1, <Array>]}"},
  };
  // EXPECT lets the remaining rows run after a failure, and the dumped input tells which row it
  // was.
  for (const auto& c : cases) EXPECT_EQ(DiagnosticsTexts::describe(c.value, 0), c.described) << c.value.dump();
}

// Tests both sides of hiding: the placeholder must be there, and the raw value must be nowhere in
// the text. A placeholder alone would not show that the same value isn't repeated on another line.
TEST(DiagnosticsTexts, SettingsTextHidesDevicesPromptsAndTranscripts) {
  // The raw values are distinctive, so finding one of them in the result can only mean that it
  // leaked.
  Json stored = {{"microphoneUID", "AA-BB-CC"},
                 {"microphoneName", "Tester's AirPods"},
                 {"customStylePrompt", std::string(57, 'p')},
                 {"resolvedRecoveryAudio", Json::array({"a", "b"})},
                 {"lastTranscript", "TOP SECRET WORDS"},
                 {"clipboardBackup", "COPIED"},
                 {"historyEnabled", true}};
  DiagnosticsTexts::EffectiveSettings effective;
  effective.microphoneUID = "AA-BB-CC";
  effective.engineConfig = "";
  effective.dataFolder = platform::homeDirectory().string() + "/Library/Application Support/Tavrin";
  std::string text = DiagnosticsTexts::settingsText("com.vemo.dictation", stored, effective);
  // Each searched piece includes the newline, so nothing may follow the placeholder on its line.
  EXPECT_NE(text.find("microphoneUID: <custom device>\n"), std::string::npos);
  EXPECT_NE(text.find("microphone: <custom device>\n"), std::string::npos);
  EXPECT_NE(text.find("microphoneName: <device name>\n"), std::string::npos);
  // The prompt is reduced to its length, 57 here, and the recovery list below to its count, 2.
  EXPECT_NE(text.find("customStylePrompt: <57 characters>\n"), std::string::npos);
  EXPECT_NE(text.find("resolvedRecoveryAudio: 2 resolved recordings\n"), std::string::npos);
  EXPECT_NE(text.find("historyEnabled: true\n"), std::string::npos);
  EXPECT_NE(text.find("engineConfig: none\n"), std::string::npos);
  EXPECT_NE(text.find("dataFolder: ~/Library/Application Support/Tavrin\n"), std::string::npos);
  // No placeholder is asked for the transcript and the clipboard copy; the test only demands that
  // their words are absent.
  EXPECT_EQ(text.find("TOP SECRET"), std::string::npos);
  EXPECT_EQ(text.find("COPIED"), std::string::npos);
  EXPECT_EQ(text.find("AA-BB-CC"), std::string::npos);
  EXPECT_EQ(text.find("AirPods"), std::string::npos);

  // A default-constructed value and an empty stored identifier must both read as the system
  // default, not as a custom device.
  DiagnosticsTexts::EffectiveSettings none;
  std::string empty = DiagnosticsTexts::settingsText("d", Json{{"microphoneUID", ""}}, none);
  EXPECT_NE(empty.find("microphoneUID: system default\n"), std::string::npos);
  EXPECT_NE(empty.find("microphone: system default\n"), std::string::npos);
  EXPECT_EQ(empty.back(), '\n');
}

TEST(DiagnosticsTexts, SystemLinesRenderEachKind) {
  std::string home = platform::homeDirectory().string();
  // One field of each kind, plus the edge cases: a number that is not a number, a path below the
  // home folder and an empty string.
  DiagnosticFields fields{{"version", DiagnosticValue::s("1.2.3")},
                          {"rosetta", DiagnosticValue::b(false)},
                          {"ram_gb", DiagnosticValue::i(16)},
                          {"ratio", DiagnosticValue::d(0.5)},
                          {"bad", DiagnosticValue::d(std::nan(""))},
                          {"data", DiagnosticValue::s(home + "/Library/Application Support/Tavrin")},
                          {"empty", DiagnosticValue::s("")}};
  auto lines = DiagnosticsTexts::systemLines(fields, {"2026-12-16T14:00:00+00:00", "normal", true, false});
  // The fields keep their given order between the title and the four export lines. Doubles get
  // three decimals, so 0.5 becomes 0.500. The path is quoted because it still holds a blank after
  // the home part is shortened, and an empty string shows as two quotes, not as a bare key.
  std::vector<std::string> expected{"Tavrin system facts (no audio, no transcripts, no personal data)",
                                    "version: 1.2.3",
                                    "rosetta: false",
                                    "ram_gb: 16",
                                    "ratio: 0.500",
                                    "bad: nan",
                                    "data: \"~/Library/Application Support/Tavrin\"",
                                    "empty: \"\"",
                                    "exported_at: 2026-12-16T14:00:00+00:00",
                                    "memory_pressure_app: normal",
                                    "model_loaded: true",
                                    "model_ready: false"};
  EXPECT_EQ(lines, expected);
}

TEST(DiagnosticsTexts, LiveMemoryLinesUseTheToolRunner) {
  TempDir root;
  // Round numbers that can be checked by hand: 1048576 kB times 1024 is 1073741824 bytes, and
  // 524288 of 1048576 kB is 50 percent available.
  writeFile(root / "proc/meminfo", "MemTotal: 1048576 kB\nMemAvailable: 524288 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
  // The source gets the temporary folder as its root, so the result doesn't depend on the memory
  // of the machine running the test.
  platform::SystemFactsSource source(root.path(), platform::SystemFactsSource::Uname{"6.1.0", "x86_64"});
  std::string asked;
  auto lines = DiagnosticsTexts::liveMemoryLines(source, [&](const std::string& path, const std::vector<std::string>& a,
                                                             double timeout) {
    asked = path + " " + a.at(0) + " " + std::to_string(static_cast<int>(timeout));
    return std::string("timed out");
  });
  // A hard assertion, since the checks below index up to element 11.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[2], "hw.memsize: 1073741824");
  // The folder holds nothing but meminfo, so there is no pressure level to report and the line
  // says so instead of being dropped.
  EXPECT_EQ(lines[3], "kern.memorystatus_vm_pressure_level: unknown");
  EXPECT_EQ(lines[4], "kern.memorystatus_level (free %): 50");
  EXPECT_EQ(lines[5], "vm.swapusage: total = 0.0M  used = 0.0M  free = 0.0M");
  // Whatever the runner returns is taken over as it is, here the text of a timeout.
  EXPECT_EQ(lines[8], "timed out");
  EXPECT_EQ(lines[11], "unavailable");
  // Shows that the lambda was asked for this program, with -s as its first argument and a limit of
  // 5 seconds.
  EXPECT_EQ(asked, "/usr/bin/vmstat -s 5");
  // The tool's own lines stay one per line.
  lines = DiagnosticsTexts::liveMemoryLines(source, [](const std::string&, const std::vector<std::string>&, double) {
    return std::string("16000 K total memory\n8000 K used memory");
  });
  // Both output lines share one element with a newline inside, so a longer answer doesn't shift
  // the elements after it.
  EXPECT_EQ(lines[8], "16000 K total memory\n8000 K used memory");
}

TEST(DiagnosticsReadme, IsTheSeventeenLineText) {
  const std::string& text = diagnosticsReadmeText();
  // The system line in Linux words: 11 characters longer than the macOS text's 929.
  EXPECT_EQ(text.size(), 940u);
  EXPECT_NE(text.find("system version, computer model, processor, RAM"), std::string::npos);
  // Sixteen newlines make seventeen lines only because the last line has none, which the final
  // check confirms.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16);
  EXPECT_TRUE(text.starts_with("Tavrin diagnostics bundle\n=============================\n\nInside:\n"));
  EXPECT_NE(text.back(), '\n');
}

TEST(NoticeCredits, PlainTable) {
  struct Case {
    std::string markdown;
    std::string plain;
  };
  // A link whose label equals its target is written once, otherwise the target follows in
  // brackets; a target with a blank is not taken as a link. Two hashes and a blank are a heading,
  // seven hashes or a missing blank are not. Single stars and underscores stay as typed.
  const Case cases[] = {
      {"[guide](guide)", "guide"},
      {"see [site](x)", "see site (x)"},
      {"[a b](has space)", "[a b](has space)"},
      {"## Heading\ntext", "Heading\ntext"},
      {"####### seven\n", "####### seven\n"},
      {"#nospace", "#nospace"},
      {"**bold** and `code`", "bold and code"},
      {"- item *one* _two_", "- item *one* _two_"},
      {"[x](1) and [y](2)", "x (1) and y (2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(NoticeCredits::plain(c.markdown), c.plain) << c.markdown;
}

TEST(NoticeCredits, FilesAndTheirFallbacks) {
  TempDir repo;
  // The folder is still empty, so each of the three texts must come from its built-in replacement.
  EXPECT_EQ(NoticeCredits::licencesText(repo.path()), NoticeCredits::lead + "\n\n" + NoticeCredits::fallback);
  EXPECT_EQ(NoticeCredits::thirdPartyText(repo.path()), NoticeCredits::missingNotices);
  EXPECT_EQ(NoticeCredits::privacyText(repo.path()), NoticeCredits::defaultPrivacy);
  for (const auto& line : NoticeCredits::lines) EXPECT_FALSE(line.empty());
  EXPECT_TRUE(NoticeCredits::fallback.ends_with("\n\nEach model, program and library keeps its own licence."));

  // A file of nothing but blank lines counts as absent.
  writeFile(repo / "NOTICE.md", "\n  \n\n");
  EXPECT_TRUE(NoticeCredits::licencesText(repo.path()).ends_with("keeps its own licence."));
  writeFile(repo / "NOTICE.md", "# Credits\n\n**Tavrin** by [us](https://x.example)\n\n");
  // The blank lines at the end of the notice are trimmed, while the third-party text below keeps
  // its final newline.
  EXPECT_EQ(NoticeCredits::licencesText(repo.path()), NoticeCredits::lead + "\n\nCredits\n\nTavrin by us (https://x.example)");
  writeFile(repo / "docs/THIRD-PARTY-NOTICES.md", "## Lib\n`MIT`\n");
  EXPECT_EQ(NoticeCredits::thirdPartyText(repo.path()), "Lib\nMIT\n");
  // Not UTF-8, or past the size bound: the built-in text.
  writeFile(repo / "PRIVACY.md", "caf\xe9\n");
  EXPECT_EQ(NoticeCredits::privacyText(repo.path()), NoticeCredits::defaultPrivacy);
  // One byte over the limit, the smallest size that must be refused.
  writeFile(repo / "PRIVACY.md", std::string(NoticeCredits::maxFileBytes + 1, 'a'));
  EXPECT_EQ(NoticeCredits::privacyText(repo.path()), NoticeCredits::defaultPrivacy);
  // A readable file wins again after two refusals, so an earlier fallback must not stick.
  writeFile(repo / "PRIVACY.md", "Mine.");
  EXPECT_EQ(NoticeCredits::privacyText(repo.path()), "Mine.");
}

TEST(SupportLinks, FeedbackMailtoTable) {
  struct Case {
    std::string version, build, os, address;
    std::optional<std::string> link;
  };
  // Empty version and build become dev. Characters that would split or end the query are escaped,
  // so 1&2=3 turns into 1%262%3D3, while brackets, slashes, colons and commas stay. The accented
  // letter becomes its two UTF-8 bytes. An empty address or one with a blank gives no link.
  const Case cases[] = {
      {"1.2", "45", "6.1.0 (Debian GNU/Linux 12 (bookworm))", "help@x.example",
       "mailto:help@x.example?subject=Tavrin%20feedback&body=App%20version:%201.2,%20build:%2045,%20System:%206.1.0%20"
       "(Debian%20GNU/Linux%2012%20(bookworm))"},
      {"", "", "6.1.0", "help@x.example",
       "mailto:help@x.example?subject=Tavrin%20feedback&body=App%20version:%20dev,%20build:%20dev,%20System:%206.1.0"},
      {"1&2=3+4?5#6", "b", "o", "h@x.example",
       "mailto:h@x.example?subject=Tavrin%20feedback&body=App%20version:%201%262%3D3%2B4%3F5%236,%20build:%20b,%20System:%20o"},
      {"1", "1", "\u00e9", "h@x.example",
       "mailto:h@x.example?subject=Tavrin%20feedback&body=App%20version:%201,%20build:%201,%20System:%20%C3%A9"},
      {"1", "1", "o", "", std::nullopt},
      {"1", "1", "o", "has space@x", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SupportLinks::feedbackURL(c.version, c.build, c.os, c.address), c.link) << c.version << " " << c.address;
  }
  EXPECT_TRUE(SupportLinks::isOpenableAddress(SupportLinks::shareLink));
  EXPECT_TRUE(SupportLinks::isOpenableAddress(SupportLinks::donationPage));
  EXPECT_FALSE(SupportLinks::isOpenableAddress("javascript:alert(1)"));
  // The right scheme is not enough: an address without a host is refused too.
  EXPECT_FALSE(SupportLinks::isOpenableAddress("https://"));
}

}  // namespace
}  // namespace tavrin
