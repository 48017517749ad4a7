// One take end to end through the real executable: the stand-in desktop taps
// the shortcut twice while the scripted microphone plays spoken words, the
// real sandbox runs the stand-in worker with its script recogniser, and the
// front application receives the text with the user's replacements applied.
#include <nlohmann/json.hpp>

#include "tavrin_run_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

class TakeRoadTest : public TavrinRunFixture {
 protected:
  void SetUp() override {
    if (std::system("command -v text2wave >/dev/null 2>&1") != 0) GTEST_SKIP() << "festival is not installed";
    if (!fs::exists(buildDir() / "tavrin")) GTEST_SKIP() << "no executable";
    useEngine(Recogniser::script, "hello from tavrin\n");
    useTextRules();
    fs::copy_file(sourceDir() / "examples/hello-take.json", home_ / "hello-take.json");
    writeFile(home_ / "spoken.txt", "hello from tavrin\n");
    ASSERT_TRUE(speak(home_ / "spoken.txt", home_ / "hello-take.wav"));
  }

  // Runs the application to its scripted end; its last stdout line.
  std::string run(const std::string& desktop = "hello-take.json") {
    EXPECT_EQ(launch(desktop, {configEntry()}), 0) << errors();
    return lastLine(output());
  }
};

TEST_F(TakeRoadTest, SpokenTakeIsTypedIntoTheFrontApplication) {
  const auto result = nlohmann::json::parse(run(), nullptr, false);
  ASSERT_TRUE(result.is_object()) << errors();
  EXPECT_EQ(result.value("front_app", ""), "com.example.notes");
  EXPECT_EQ(result.value("received", ""), "hello from Tavrin");
  EXPECT_EQ(result.value("pasteboard", ""), "kept before");

  const auto history = nlohmann::json::parse(readFile(data() / "Local History/history.json"), nullptr, false);
  ASSERT_TRUE(history.is_object());
  ASSERT_EQ(history["entries"].size(), 1U);
  EXPECT_EQ(history["entries"][0]["text"], "hello from Tavrin");
  EXPECT_EQ(history["entries"][0]["rawText"], "hello from tavrin");

  const std::string events = log();
  for (const char* event : {"recording start", "recording stop", "capture   validate", "request   submit",
                            "request   result", "paste     outcome", "result=sent"}) {
    EXPECT_NE(events.find(event), std::string::npos) << event;
  }
  EXPECT_EQ(events.find("hello"), std::string::npos) << "the log holds transcript text";
  // The take's folder is gone.
  for (const auto& entry : fs::directory_iterator(home_.path())) {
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
  const std::vector<Case> cases = {
      {"recording", R"([{"at": 1.0, "tap": "rightCommand"}])", 1.5},
      {"request outstanding", R"([{"at": 1.0, "tap": "rightCommand"}, {"at": 3.0, "tap": "rightCommand"}])", 3.3},
  };
  // The worker holds its answer long past the quit: the request stays outstanding.
  writeFile(home_ / "script.txt", R"({"text": "hello from tavrin", "delay": 60})" "\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(home_ / "quit-take.json",
              std::string(R"({"microphone": "granted", "accessibilityTrusted": true,
                 "frontApplication": {"pid": 4242, "bundleIdentifier": "com.example.notes", "name": "Notes"},
                 "microphoneAudio": "hello-take.wav", "pasteboard": "kept before", "keyEvents": )") +
                  c.keyEvents + R"(, "finish": {"settle": 0.5, "timeout": )" + std::to_string(c.timeout) + "}}");
    const auto result = nlohmann::json::parse(run("quit-take.json"), nullptr, false);
    ASSERT_TRUE(result.is_object()) << errors();
    EXPECT_EQ(result.value("received", "?"), "");
    EXPECT_EQ(result.value("pasteboard", ""), "kept before");
    const std::string reported = errors();
    for (const char* report : {"runtime error", "Sanitizer", "LeakSanitizer"}) {
      EXPECT_EQ(reported.find(report), std::string::npos) << reported;
    }
    EXPECT_NE(log().rfind("app       exit"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavrin::testing
