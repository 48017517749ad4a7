/*
 * Checks what may reach the log from device names, engine replies and worker output. The tests
 * feed raw input to the DiagnosticsLog helpers and compare the cleaned text: counts in place of
 * dictated words, tokens cut to a small alphabet, and the home folder shortened to "~". Later
 * tests read worker output back from files and follow it through to a finished log file. Paths
 * under home come from the isolated home, because redaction works from that folder.
 */
#include <gtest/gtest.h>

#include "foundation/diagnostics_log.h"
#include "isolated_home.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using platform::Json;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Renders a field list as " key=value" pieces, the way a line carries it.
std::string rendered(const DiagnosticFields& fields) {
  std::string out;
  for (const auto& [key, value] : fields) out += " " + key + "=" + value.rendered();
  return out;
}

// The owner names are shared by the whole process, so TearDown withdraws the override; otherwise
// it would carry over into later tests.
class OwnerNames : public ::testing::Test {
 protected:
  void SetUp() override { DiagnosticsLog::setOwnerNamesForTesting(std::vector<std::string>{"jdoe", "Jane", "Li", "Doe"}); }
  void TearDown() override { DiagnosticsLog::setOwnerNamesForTesting(std::nullopt); }
};

TEST_F(OwnerNames, DeviceLabels) {
  // Names match in any case, so JDOE is hidden, but the two-letter Li is left alone. A leading
  // possessive is hidden even when the name is not listed, provided something follows it:
  // "Tester's AirPods Pro" changes and "Studio's" does not. The curly apostrophe comes out
  // straight.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Tester\u2019s AirPods Pro", "<owner>'s AirPods Pro"},
      {"Tester's AirPods Pro", "<owner>'s AirPods Pro"},
      {"MacBook Pro Microphone", "MacBook Pro Microphone"},
      {"JDOE iPhone", "<owner> iPhone"},
      {"jane doe mic", "<owner> <owner> mic"},
      {"Li Mic", "Li Mic"},
      {"Studio's", "Studio's"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(DiagnosticsLog::deviceLabel(input), expected) << input;
}

TEST(LogPrivacy, SafeTokenNumberAndFlag) {
  // The space and the snowman are dropped, the rest is kept. A text with nothing left, a value
  // that is not text and a null pointer all become "none".
  Json text = "a b\u2603c:+.-_9";
  Json five = 5;
  Json long60 = std::string(60, 't');
  EXPECT_EQ(DiagnosticsLog::safeToken(&text), "abc:+.-_9");
  EXPECT_EQ(DiagnosticsLog::safeToken(&five), "none");
  EXPECT_EQ(DiagnosticsLog::safeToken(nullptr), "none");
  EXPECT_EQ(DiagnosticsLog::safeToken(&long60), std::string(40, 't'));
  Json spaces = "   ";
  EXPECT_EQ(DiagnosticsLog::safeToken(&spaces), "none");

  // Kinds are not converted into each other: 1 is no flag and true is no number. NaN is refused as
  // a number too.
  Json one = 1, yes = true, half = 0.5;
  Json nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(DiagnosticsLog::flag(&one).has_value());
  EXPECT_EQ(DiagnosticsLog::flag(&yes), true);
  EXPECT_FALSE(DiagnosticsLog::number(&yes).has_value());
  EXPECT_FALSE(DiagnosticsLog::number(&nan).has_value());
  EXPECT_EQ(DiagnosticsLog::number(&half), 0.5);
}

TEST(LogPrivacy, ResultFieldsCarryCountsNotText) {
  struct Case {
    Json reply;
    std::string expected;
  };
  // Fields with an unusable value are left out rather than guessed. 3.9 decoded chunks becomes 3,
  // 1e30 does not appear, and neither does a punctuation_applied of 1 or a pipeline_seconds given
  // as text. The fallback's wording is reduced to true. Lengths count characters, not bytes:
  // "hello world!" is 12, and an e with a combining accent, a t and an é make 3.
  const std::vector<Case> cases = {
      {{{"text", "hello world!"}, {"audio_seconds", 2.5}, {"chunks", Json::array({1})}},
       " audio_s=2.500 chunks=1 chars=12 raw_chars=0"},
      {Json::object(), " chars=0 raw_chars=0"},
      {{{"decoded_chunks", 3.9}, {"skipped_chunks", 1e30}}, " decoded_chunks=3 chars=0 raw_chars=0"},
      {{{"punctuation_applied", 1}, {"speech_detected", false}, {"long_experimental", true}},
       " speech_detected=false long=true chars=0 raw_chars=0"},
      {{{"language", nullptr}, {"device", "cuda:0"}, {"asr_fallback", "whisper text"}},
       " language=none device=cuda:0 asr_fallback=true chars=0 raw_chars=0"},
      {{{"gemma", {{"style", "formal"}, {"style_applied", true}, {"style_log_skill", ""}, {"style_route", "r 1"}}}},
       " style=formal style_applied=true route=r1 chars=0 raw_chars=0"},
      {{{"raw_text", "e\u0301t\u00E9"}, {"pipeline_seconds", "3"}}, " chars=0 raw_chars=3"},
  };
  for (const auto& c : cases) EXPECT_EQ(rendered(DiagnosticsLog::requestResultFields(c.reply)), c.expected) << c.reply;
}

TEST(LogPrivacy, ErrorFields) {
  std::string home = testing::isolatedHome().string();
  Json bare = Json::object();
  EXPECT_EQ(rendered(DiagnosticsLog::requestErrorFields(bare)), " code=none reason=\"\"");
  // The top-level reason wins over the nested message, while the code still comes from the nested
  // error.
  Json both = {{"reason", "top " + home + "/x"}, {"error", {{"code", "E1"}, {"message", "inner"}}}};
  EXPECT_EQ(rendered(DiagnosticsLog::requestErrorFields(both)), " code=E1 reason=\"top ~/x\"");
  Json message = {{"error", {{"message", std::string(170, 'm')}}}};
  // Index 1 is the reason, which follows the code. 170 characters are cut to 160 plus an ellipsis.
  EXPECT_EQ(DiagnosticsLog::requestErrorFields(message)[1].second.tokenValue(), std::string(160, 'm') + "\u2026");
}

TEST(LogPrivacy, WorkerLinesAndStderrTail) {
  TempDir dir;
  std::string home = testing::isolatedHome().string();
  writeFile(dir / "err.log", "Traceback (most recent call last):\n  File \"" + home + "/a.py\", line 3\n"
                             "Loading 10%\rLoading 90%\rbridge error: {\"error\":{\"code\":\"Value Error!\",\"message\":\"bad " +
                                 home + "/b\"},\"reason\":\"ignored\"}\n\n");
  auto lines = DiagnosticsLog::workerLines(dir / "err.log");
  // A carriage return ends a line as a newline does, so the progress text gives two lines, and the
  // blank line at the end is dropped. Leading spaces are trimmed, but the home path is still whole
  // at this stage.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "File \"" + home + "/a.py\", line 3");
  // The tail takes the last two lines and cleans them. In a bridge error the nested message is
  // preferred to the top-level reason, the reverse of requestErrorFields.
  auto tail = DiagnosticsLog::stderrTail(dir / "err.log", 2);
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[0], "Loading 90%");
  EXPECT_EQ(tail[1], "bridge error: code=ValueError message=bad ~/b");

  // Seven bytes, as é takes two. The last five start at "c"; the last two start inside é, leaving
  // half a character.
  writeFile(dir / "window.log", "abc\n\u00E9f");
  EXPECT_EQ(DiagnosticsLog::workerLines(dir / "window.log", 5), (std::vector<std::string>{"c", "\u00E9f"}));
  EXPECT_EQ(DiagnosticsLog::workerLines(dir / "window.log", 2), (std::vector<std::string>{"\uFFFDf"}))
      << "a character cut by the window start is repaired";

  // A link, a folder and a missing file each give an empty list, not an error.
  std::filesystem::create_symlink(dir / "err.log", dir / "link.log");
  EXPECT_TRUE(DiagnosticsLog::workerLines(dir / "link.log").empty());
  EXPECT_TRUE(DiagnosticsLog::workerLines(dir.path()).empty());
  EXPECT_TRUE(DiagnosticsLog::workerLines(dir / "missing").empty());
}

TEST(LogPrivacy, SanitizeWorkerLine) {
  EXPECT_EQ(DiagnosticsLog::sanitizeWorkerLine(std::string(310, 'w')), std::string(300, 'w') + "\u2026");
  EXPECT_EQ(DiagnosticsLog::sanitizeWorkerLine("bridge error: {\"reason\":\"r\"}"), "bridge error: code=none message=r");
  // What follows the prefix is not JSON, so the line is treated as plain text and cut at the 10
  // characters asked for.
  EXPECT_EQ(DiagnosticsLog::sanitizeWorkerLine("bridge error: not json", 10), "bridge err\u2026");
  EXPECT_EQ(DiagnosticsLog::sanitizeWorkerLine(testing::isolatedHome().string() + "/x"), "~/x");
}

TEST(LogPrivacy, LogStderrTail) {
  TempDir dir;
  DiagnosticsLog log(dir / "logs");
  // With no file the call still writes one line, a warning with n=0 of=0, so the log shows that
  // there was nothing to quote.
  DiagnosticsLog::logStderrTail(std::nullopt, "ctx", &log);
  writeFile(dir / "err.log", "one\ntwo\n");
  DiagnosticsLog::logStderrTail(dir / "err.log", "run 2", &log);
  // The lines must be on disk before the file is read back.
  log.flushSync();
  std::string text = readFile(dir / "logs/vemovantle.log");
  EXPECT_NE(text.find("WARN  engine    stderr n=0 of=0 context=ctx\n"), std::string::npos) << text;
  EXPECT_NE(text.find("INFO  engine    stderr n=1 of=2 context=\"run 2\" line=one\n"), std::string::npos) << text;
  EXPECT_NE(text.find("INFO  engine    stderr n=2 of=2 context=\"run 2\" line=two\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace tavrin
