// One take end to end through the real executable: the stand-in desktop taps
// the shortcut twice while the scripted microphone plays spoken words, the
// real sandbox runs the stand-in worker with its script recogniser, and the
// front application receives the text with the user's replacements applied.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// An unset variable gives an empty path, not a null one. Then buildDir() / "tavrin" is plain
// "tavrin", looked up in the current folder.
fs::path fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? fs::path(value) : fs::path();
}
fs::path buildDir() { return fromEnvironment("TAVRIN_BUILD_DIR"); }
fs::path sourceDir() { return fromEnvironment("TAVRIN_SOURCE_DIR"); }

// Keeps spaces, as in "Application Support", inside one shell word. The path itself must hold no
// single quote, which would end the quoting early.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

class TakeRoadTest : public ::testing::Test {
 protected:
  // Skips before writing anything when the speech program or the executable is absent; gtest then
  // leaves out the test body too. Otherwise it lays out the files run() hands to the application.
  void SetUp() override {
    if (std::system("command -v text2wave >/dev/null 2>&1") != 0) GTEST_SKIP() << "festival is not installed";
    if (!fs::exists(buildDir() / "tavrin")) GTEST_SKIP() << "no executable";
    const fs::path engine = buildDir() / "engine";
    // The recogniser's words are lower case on purpose: the rule below turns "tavrin" into
    // "Tavrin", so the first test can tell raw text from replaced text.
    writeFile(home_ / "script.txt", "hello from tavrin\n");
    writeFile(home_ / "engine.json",
              R"({"recognizer": "script", "script": ")" + (home_ / "script.txt").string() + "\"}");
    // The paths are pasted into the JSON unescaped, so they must hold no double quote or
    // backslash.
    writeFile(home_ / "config.json", R"({"project_root": ")" + engine.string() + R"(", "engine_config": ")" +
                                         (home_ / "engine.json").string() + R"(", "sandbox": ")" +
                                         (buildDir() / "tavrin-sandbox").string() + "\"}");
    const fs::path user = home_ / "user";
    // These files lie under home_/user because run() passes that folder as HOME. History has to be
    // on for the first test to find its entry.
    writeFile(user / "Library/Preferences/com.vemo.zavavazarodivu.json",
              R"({"textRulesEnabled": true, "historyEnabled": true, "punctuationEnabled": false})");
    writeFile(data() / "Text Preferences/replacements.json",
              R"({"version": 1, "rules": [{"source": "tavrin", "target": "Tavrin"}]})");
    fs::copy_file(sourceDir() / "examples/hello-take.json", home_ / "hello-take.json");
    writeFile(home_ / "spoken.txt", "hello from tavrin\n");
    const std::string speak = "text2wave -eval '(voice_cmu_us_slt_arctic_hts)' -o " +
                              quoted(home_ / "hello-take.wav") + " " + quoted(home_ / "spoken.txt");
    // A fatal failure here also keeps the test body from running without its microphone audio.
    ASSERT_EQ(std::system(speak.c_str()), 0);
  }

  fs::path data() const { return home_ / "user/Library/Application Support/Vemo Dictation"; }
  fs::path logFile() const { return home_ / "user/Library/Logs/VemoVantle/vemovantle.log"; }

  // Runs the application to its scripted end; its last stdout line.
  std::string run(const std::string& desktop = "hello-take.json") {
    // env -i drops the caller's environment, so the application sees just the variables listed
    // here. A hang ends after 120 seconds with a nonzero status, which fails the check below. Each
    // run overwrites out.txt and err.txt.
    const std::string command = "cd " + quoted(home_.path()) + " && timeout 120 env -i HOME=" +
                                quoted(home_ / "user") + " PATH=/usr/bin:/bin TMPDIR=" + quoted(home_.path()) +
                                " TAVRIN_DESKTOP=" + quoted(home_ / desktop) +
                                " VEMO_DICTATION_CONFIG=" + quoted(home_ / "config.json") + " " +
                                quoted(buildDir() / "tavrin") + " > out.txt 2> err.txt";
    // EXPECT, since gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(std::system(command.c_str()), 0) << readFile(home_ / "err.txt");
    std::istringstream lines(readFile(home_ / "out.txt"));
    std::string last;
    for (std::string line; std::getline(lines, line);) {
      // Blank lines don't replace the last one: "a", "{}", "" gives "{}". With no output at all
      // the result is empty, which the callers' parse rejects.
      if (!line.empty()) last = line;
    }
    return last;
  }

  TempDir home_;
};

TEST_F(TakeRoadTest, SpokenTakeIsTypedIntoTheFrontApplication) {
  // With exceptions off, bad JSON parses to a discarded value. The object check must come before
  // value(), which throws on anything else.
  const auto result = nlohmann::json::parse(run(), nullptr, false);
  ASSERT_TRUE(result.is_object()) << readFile(home_ / "err.txt");
  EXPECT_EQ(result.value("front_app", ""), "com.example.notes");
  EXPECT_EQ(result.value("received", ""), "hello from Tavrin");
  EXPECT_EQ(result.value("pasteboard", ""), "kept before");

  const auto history = nlohmann::json::parse(readFile(data() / "Local History/history.json"), nullptr, false);
  ASSERT_TRUE(history.is_object());
  // The count is asserted before indexing because history is const, and reading an absent element
  // of const JSON is undefined.
  ASSERT_EQ(history["entries"].size(), 1U);
  EXPECT_EQ(history["entries"][0]["text"], "hello from Tavrin");
  EXPECT_EQ(history["entries"][0]["rawText"], "hello from tavrin");

  const std::string log = readFile(logFile());
  // The runs of spaces are the log's column padding and must match exactly.
  for (const char* event : {"recording start", "recording stop", "capture   validate", "request   submit",
                            "request   result", "paste     outcome", "result=sent"}) {
    EXPECT_NE(log.find(event), std::string::npos) << event;
  }
  // "hello" stands in both the raw and the replaced text, so one search covers both.
  EXPECT_EQ(log.find("hello"), std::string::npos) << "the log holds transcript text";
  // The take's folder is gone.
  for (const auto& entry : fs::directory_iterator(home_.path())) {
    // rfind with position 0 tests for a prefix. The folder searched is the TMPDIR that run()
    // passes.
    EXPECT_EQ(entry.path().filename().string().rfind("vemo-recording-", 0), std::string::npos);
  }
}

// Quitting while a take records, and while its request is still with the
// worker: the application ends cleanly, and under the sanitizers with no
// report (the worker's observers are joined before what they post to goes).
TEST_F(TakeRoadTest, QuittingMidTakeOrWithARequestOutstandingEndsCleanly) {
  struct Case {
    const char* name;
    const char* keyEvents;
    double timeout;
  };
  // Each timeout falls shortly after the last tap: 1.5 against the tap at 1.0 leaves the take
  // recording, and 3.3 against the second tap at 3.0 leaves 0.3 for a request that the worker
  // holds for 60.
  const std::vector<Case> cases = {
      {"recording", R"([{"at": 1.0, "tap": "rightCommand"}])", 1.5},
      {"request outstanding", R"([{"at": 1.0, "tap": "rightCommand"}, {"at": 3.0, "tap": "rightCommand"}])", 3.3},
  };
  // The worker holds its answer long past the quit: the request stays outstanding.
  writeFile(home_ / "script.txt", R"({"text": "hello from tavrin", "delay": 60})" "\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten for each case. std::to_string turns 1.5 into 1.500000, which is still a valid JSON
    // number.
    writeFile(home_ / "quit-take.json",
              std::string(R"({"microphone": "granted", "accessibilityTrusted": true,
                 "frontApplication": {"pid": 4242, "bundleIdentifier": "com.example.notes", "name": "Notes"},
                 "microphoneAudio": "hello-take.wav", "pasteboard": "kept before", "keyEvents": )") +
                  c.keyEvents + R"(, "finish": {"settle": 0.5, "timeout": )" + std::to_string(c.timeout) + "}}");
    const auto result = nlohmann::json::parse(run("quit-take.json"), nullptr, false);
    ASSERT_TRUE(result.is_object()) << readFile(home_ / "err.txt");
    // The fallback "?" makes a missing key fail; an empty fallback would let it pass as nothing
    // received.
    EXPECT_EQ(result.value("received", "?"), "");
    EXPECT_EQ(result.value("pasteboard", ""), "kept before");
    const std::string errors = readFile(home_ / "err.txt");
    // The exit status alone isn't enough: the undefined behaviour sanitizer by default prints its
    // report and lets the program go on.
    for (const char* report : {"runtime error", "Sanitizer", "LeakSanitizer"}) {
      EXPECT_EQ(errors.find(report), std::string::npos) << errors;
    }
    const std::string log = readFile(logFile());
    EXPECT_NE(log.rfind("app       exit"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavrin::testing
