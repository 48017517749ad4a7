// The synthetic check end to end through the real executable: the stand-in
// desktop's front application carries the text editor's identifier, festival
// and espeak-ng speak the fixtures, the sandboxed stand-in worker answers
// with its script recogniser, and the editor receives each delivered take.
#include <nlohmann/json.hpp>

#include "tavrin_run_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SyntheticCheckTest : public TavrinRunFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists("/usr/bin/text2wave")) << "festival is not installed (scripts/install-deps)";
    ASSERT_TRUE(fs::exists("/usr/bin/espeak-ng")) << "espeak-ng is not installed (scripts/install-deps)";
    ASSERT_TRUE(fs::exists(buildDir() / "tavrin"));
    useEngine(Recogniser::script, "hello meena\nvanakkam meena\nvanakkam meena test\nhello from tavrin\n");
    useTextRules();
    fs::copy_file(sourceDir() / "examples/synthetic-check.json", home_ / "synthetic-check.json");
  }

  json runtimeStatus() const { return json::parse(readFile(data() / "runtime-status.json"), nullptr, false); }

  // Runs the application with these flags to its scripted end; its result line.
  json run(const std::string& flags, const std::string& desktop = "synthetic-check.json",
           const std::vector<std::string>& environment = {}) {
    std::vector<std::string> entries = {configEntry()};
    entries.insert(entries.end(), environment.begin(), environment.end());
    EXPECT_EQ(launch(desktop, entries, flags, 150), 0) << errors();
    return json::parse(lastLine(output()), nullptr, false);
  }

  std::vector<std::string> benchmarkFixtures() const {
    std::vector<std::string> labels;
    const json status = runtimeStatus();
    for (const auto& record : status["nativeBenchmarks"]) labels.push_back(record.value("fixture", ""));
    return labels;
  }

  // The "language" field of each request, in order.
  std::vector<std::string> submittedLanguages() const {
    std::vector<std::string> languages;
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);) {
      const auto submit = line.find("request   submit");
      const auto field = line.find(" language=", submit);
      if (submit == std::string::npos || field == std::string::npos) continue;
      languages.push_back(line.substr(field + 10, line.find(' ', field + 10) - field - 10));
    }
    return languages;
  }

  // No synthetic take folder is left in the worker's folder or anywhere below the run's folder.
  void expectNoTakeFolderLeft() {
    for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
      EXPECT_FALSE(entry.is_directory() && entry.path().filename().string().starts_with("synthetic-")) << entry.path();
    }
  }
};

TEST_F(SyntheticCheckTest, MatrixDeliversTheThreeFixturesInTheirLanguages) {
  // The run's folders lie under a chain of short folders, as under a long TMPDIR: a
  // speech tool that cut a long path at any length would find a folder there. Both
  // still write the take's audio.
  fs::path deep = home_.path();
  for (int level = 0; level < 100; ++level) deep /= "d";
  fs::create_directories(deep);
  const json result =
      run("--synthetic-check --synthetic-matrix", "synthetic-check.json", {"TMPDIR=" + shellQuoted(deep)});
  ASSERT_TRUE(result.is_object()) << errors();
  EXPECT_EQ(result.value("received", ""), "hello meena vanakkam meena vanakkam meena test");
  const json status = runtimeStatus();
  EXPECT_EQ(status["syntheticLatencies"].size(), 3U);
  EXPECT_EQ(benchmarkFixtures(), (std::vector<std::string>{"English", "Tamil", "Tanglish vocabulary"}));
  for (const auto& record : status["nativeBenchmarks"]) {
    EXPECT_GT(record.value("stopToPasteEventSeconds", 0.0), 0.0);
    EXPECT_GE(record.value("stopToPasteEventSeconds", 0.0), record.value("stopToResultSeconds", 1e9));
    EXPECT_TRUE(record["decode"].is_object());
  }
  EXPECT_EQ(submittedLanguages(), (std::vector<std::string>{"en", "ta", "ta"}));
  EXPECT_EQ(log().find("long=true"), std::string::npos);
  // No history and no text rules for synthetic takes.
  EXPECT_FALSE(fs::exists(data() / "Local History/history.json"));
  expectNoTakeFolderLeft();
}

TEST_F(SyntheticCheckTest, RepeatRunsTheFirstFixtureTwice) {
  const json result = run("--synthetic-check --synthetic-repeat");
  ASSERT_TRUE(result.is_object()) << errors();
  EXPECT_EQ(result.value("received", ""), "hello meena vanakkam meena");
  EXPECT_EQ(runtimeStatus()["syntheticLatencies"].size(), 2U);
  EXPECT_EQ(benchmarkFixtures(), (std::vector<std::string>{"English", "English"}));
  EXPECT_EQ(submittedLanguages(), (std::vector<std::string>{"en", "en"}));
}

TEST_F(SyntheticCheckTest, WithoutATextWindowTheCheckStopsAtTargetUnavailable) {
  writeFile(home_ / "no-editor.json", R"({"microphone": "granted", "accessibilityTrusted": true,
    "pasteboard": "kept before", "systemEvents": [{"at": 0.5, "event": "wake"}],
    "finish": {"settle": 3.0, "timeout": 120}})");
  const json result = run("--synthetic-check", "no-editor.json");
  ASSERT_TRUE(result.is_object()) << errors();
  EXPECT_EQ(result.value("received", "?"), "");
  EXPECT_NE(log().find("test      no-target"), std::string::npos) << log();
  // The worker may become ready afterwards: its "Ready" must not replace this.
  // The scripted run's quit then cancels the take and says so, which the last
  // status snapshot may or may not have caught before the exit.
  const json status = runtimeStatus();
  const std::string outcome = status.value("outcome", "");
  const std::string line = status.value("status", "");
  if (outcome == "cancelled") {
    EXPECT_EQ(line, "Cancelled — Nothing was typed");
  } else {
    EXPECT_EQ(outcome, "test-target-unavailable") << log();
    EXPECT_TRUE(line.starts_with("Test needs a text window")) << line;
  }
  EXPECT_TRUE(status["syntheticLatencies"].empty());
  EXPECT_EQ(log().find("request   submit"), std::string::npos);
}

// After the synthetic take a spoken take of the user's gets the text rules,
// the history and the replacements again. The person taps once the check is
// done, however long the worker and the speech tool took.
TEST_F(SyntheticCheckTest, ARealTakeAfterTheCheckGetsTextRulesAndHistory) {
  writeFile(home_ / "script.txt", "hello meena\nhello from tavrin\n");
  writeFile(home_ / "spoken.txt", "hello from tavrin\n");
  ASSERT_TRUE(speak(home_ / "spoken.txt", home_ / "take.wav"));
  writeFile(home_ / "then-take.json", R"({"microphone": "granted", "accessibilityTrusted": true,
    "frontApplication": {"pid": 4343, "bundleIdentifier": "com.apple.TextEdit", "name": "TextEdit"},
    "microphoneAudio": "take.wav", "microphoneLoop": true, "pasteboard": "kept before",
    "keyEvents": [{"at": 1.0, "tap": "rightCommand", "from": "idle"},
                  {"at": 3.5, "tap": "rightCommand", "from": "idle"}],
    "finish": {"settle": 3.0, "timeout": 120}})");
  const json result = run("--synthetic-check", "then-take.json");
  ASSERT_TRUE(result.is_object()) << errors();
  EXPECT_EQ(result.value("received", ""), "hello meena hello from Tavrin");
  EXPECT_EQ(benchmarkFixtures(), (std::vector<std::string>{"English"}));
  // The real take asks in the user's language again.
  EXPECT_EQ(submittedLanguages(), (std::vector<std::string>{"en", "auto"}));

  const json history = json::parse(readFile(data() / "Local History/history.json"), nullptr, false);
  ASSERT_TRUE(history.is_object());
  ASSERT_EQ(history["entries"].size(), 1U);
  EXPECT_EQ(history["entries"][0]["text"], "hello from Tavrin");
}

}  // namespace
}  // namespace tavrin::testing
