// The toggle command on the application's road: `tavrin --toggle` reaches the
// running instance (the stand-in desktop's script runs it as a desktop's key
// binding would), starts and stops a take and the text is delivered; the same
// key arriving both as an X event and as the command counts once; with no
// instance running the command says so and fails.
#include <nlohmann/json.hpp>

#include "tavrin_run_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

int count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class ToggleCommandRoadTest : public TavrinRunFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("command -v text2wave >/dev/null 2>&1"), 0) << "festival is not installed (scripts/install-deps)";
    if (!fs::exists(buildDir() / "tavrin")) GTEST_SKIP() << "no executable";
    useEngine(Recogniser::script, "hello from tavrin\n");
    useTextRules();
    writeFile(home_ / "spoken.txt", "hello from tavrin\n");
    ASSERT_TRUE(speak(home_ / "spoken.txt", home_ / "hello-take.wav"));
  }

  // Runs one scripted session with `keyEvents`; its result line.
  nlohmann::json run(const std::string& keyEvents) {
    writeFile(home_ / "toggle.json",
              R"({"microphone": "granted", "accessibilityTrusted": true,
                  "frontApplication": {"pid": 4242, "bundleIdentifier": "com.example.notes", "name": "Notes"},
                  "microphoneAudio": "hello-take.wav", "pasteboard": "kept before",
                  "keyEvents": )" + keyEvents + R"(, "finish": {"settle": 2.0, "timeout": 60}})");
    EXPECT_EQ(launch("toggle.json", {configEntry()}), 0) << errors();
    return nlohmann::json::parse(lastLine(output()), nullptr, false);
  }
};

TEST_F(ToggleCommandRoadTest, TheCommandStartsAndStopsATakeAndTheTextIsDelivered) {
  const auto result = run(R"([{"at": 1.5, "command": "toggle"}, {"at": 2.5, "command": "toggle", "from": "command"}])");
  ASSERT_TRUE(result.is_object()) << errors();
  EXPECT_EQ(result.value("received", ""), "hello from Tavrin");
  EXPECT_EQ(result.value("pasteboard", ""), "kept before");
  const std::string events = log();
  EXPECT_EQ(count(events, "shortcut  press") , 2) << events;
  EXPECT_EQ(count(events, "source=command"), 2) << events;
  EXPECT_EQ(count(events, "recording start"), 1) << events;
  EXPECT_NE(events.find("result=sent"), std::string::npos) << events;
  EXPECT_EQ(errors().find("toggle command"), std::string::npos) << errors();
}

// A compositor binding that re-sends the tap an X window also gets: each key
// press arrives twice, the tap (counted at its release, 0.1 s after its
// press) 0.1 s after the command's press has reached the instance; each
// press counts once. The tap and the next command are timed from a command's
// arrival, not the clock: how long the command takes to start depends on the
// machine, and a pair more than half a second apart is two presses by design.
TEST_F(ToggleCommandRoadTest, AKeyTapAndTheCommandCloseTogetherCountOnce) {
  const auto result = run(R"([{"at": 1.5, "command": "toggle"}, {"at": 0.1, "tap": "rightCommand", "from": "command"},
                              {"at": 2.5, "command": "toggle", "from": "command"},
                              {"at": 0.1, "tap": "rightCommand", "from": "command"}])");
  ASSERT_TRUE(result.is_object()) << errors();
  EXPECT_EQ(result.value("received", ""), "hello from Tavrin");
  EXPECT_EQ(result.value("pasteboard", ""), "kept before");
  const std::string events = log();
  EXPECT_EQ(count(events, "shortcut  press"), 2) << events;
  EXPECT_EQ(count(events, "recording start"), 1) << events;
  EXPECT_EQ(count(events, "reason=paired-with-"), 2) << events << errors();
}

TEST_F(ToggleCommandRoadTest, WithNoInstanceRunningTheCommandSaysSoAndFails) {
  const int status = launch("none.json", {}, "--toggle");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(errors().find("Tavrin is not running"), std::string::npos) << errors();
  EXPECT_NE(errors().find("start Tavrin first"), std::string::npos) << errors();
  EXPECT_FALSE(fs::exists(logFile())) << "the command starts no application";
}

}  // namespace
}  // namespace tavrin::testing
