// The desktop script's flags: the microphone's file plays once unless the
// script asks for a loop, and a run is a check only when it expects text; a
// flag of the wrong kind is reported and leaves the default. Its keys count
// from the start or from the application's first idle moment.
#include "app/desktop_script.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(DesktopScriptTest, MicrophonePlaysOnceUnlessTheScriptAsksForALoop) {
  struct Case {
    const char* text;
    bool loop;
    bool problem;
  };
  const Case cases[] = {
      {R"({"microphoneAudio": "a.wav"})", false, false},
      {R"({"microphoneAudio": "a.wav", "microphoneLoop": true})", true, false},
      {R"({"microphoneAudio": "a.wav", "microphoneLoop": false})", false, false},
      {R"({"microphoneAudio": "a.wav", "microphoneLoop": "yes"})", false, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    auto script = DesktopScript::fromText(c.text, "/tmp", problems);
    ASSERT_NE(script, nullptr) << c.text;
    EXPECT_EQ(script->microphoneLoop, c.loop) << c.text;
    EXPECT_EQ(!problems.empty(), c.problem) << c.text;
    EXPECT_EQ(script->microphoneAudio, std::optional<std::string>("/tmp/a.wav")) << c.text;
  }
}

TEST(DesktopScriptTest, ARunIsACheckOnlyWhenItsFinishExpectsText) {
  struct Case {
    const char* text;
    bool expectText;
    bool problem;
  };
  const Case cases[] = {
      {R"({"finish": {"settle": 1}})", false, false},
      {R"({"finish": {"expectText": true}})", true, false},
      {R"({"finish": {"expectText": false}})", false, false},
      {R"({"finish": {"expectText": "yes"}})", false, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    auto script = DesktopScript::fromText(c.text, "/tmp", problems);
    ASSERT_NE(script, nullptr) << c.text;
    EXPECT_EQ(script->expectText, c.expectText) << c.text;
    EXPECT_EQ(!problems.empty(), c.problem) << c.text;
    EXPECT_FALSE(script->failed()) << "nothing was reported yet";
  }
}

TEST(DesktopScriptTest, AKeyCountsFromTheStartUnlessItWaitsForTheApplicationToBeIdle) {
  struct Case {
    const char* from;
    DesktopScript::From expected;
    bool problem;
  };
  const Case cases[] = {
      {nullptr, DesktopScript::From::start, false},
      {R"("start")", DesktopScript::From::start, false},
      {R"("idle")", DesktopScript::From::idle, false},
      {R"("later")", DesktopScript::From::start, true},
      {"1", DesktopScript::From::start, true},
  };
  for (const auto& c : cases) {
    const std::string from = c.from ? std::string(R"(, "from": )") + c.from : "";
    const std::string text = R"({"keyEvents": [{"at": 1.5, "tap": "rightCommand")" + from + "}]}";
    std::vector<std::string> problems;
    auto script = DesktopScript::fromText(text, "/tmp", problems);
    ASSERT_NE(script, nullptr) << text;
    ASSERT_EQ(script->keyEvents.size(), 1u) << text;
    EXPECT_EQ(script->keyEvents[0].from, c.expected) << text;
    EXPECT_EQ(script->keyEvents[0].at, 1.5) << text;
    EXPECT_EQ(!problems.empty(), c.problem) << text;
  }
}

// A key event is a tap or the toggle command run as a desktop's binding runs
// it; anything else is reported and left out.
TEST(DesktopScriptTest, AKeyEventIsATapOrTheToggleCommand) {
  struct Case {
    const char* entry;
    std::optional<DesktopScript::Press> press;  // none: left out
  };
  const Case cases[] = {
      {R"({"at": 1, "tap": "rightCommand"})", DesktopScript::Press::key},
      {R"({"at": 1, "command": "toggle"})", DesktopScript::Press::toggleCommand},
      {R"({"at": 1, "command": "quit"})", std::nullopt},
      {R"({"at": -1, "command": "toggle"})", std::nullopt},
      {R"({"command": "toggle"})", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"keyEvents": [)") + c.entry + "]}";
    std::vector<std::string> problems;
    auto script = DesktopScript::fromText(text, "/tmp", problems);
    ASSERT_NE(script, nullptr) << text;
    ASSERT_EQ(script->keyEvents.size(), c.press ? 1u : 0u) << text;
    EXPECT_EQ(problems.empty(), c.press.has_value()) << text;
    if (c.press) {
      EXPECT_EQ(script->keyEvents[0].press, *c.press) << text;
    }
  }
}

// Taps and commands timed from a toggle command's arrival belong to the
// command listed before them, a chained command carrying its own; with no
// command before, the entry is reported and left out.
TEST(DesktopScriptTest, EventsFromTheCommandFollowTheToggleCommandBeforeThem) {
  std::vector<std::string> problems;
  auto script = DesktopScript::fromText(
      R"({"keyEvents": [{"at": 1, "command": "toggle"}, {"at": 0.1, "tap": "rightCommand", "from": "command"},
                        {"at": 3, "command": "toggle", "from": "command"},
                        {"at": 0.2, "tap": "escape", "from": "command"}, {"at": 5, "tap": "escape"}]})",
      "/tmp", problems);
  ASSERT_NE(script, nullptr);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(script->keyEvents.size(), 2u);
  const auto& first = script->keyEvents[0];
  EXPECT_EQ(first.press, DesktopScript::Press::toggleCommand);
  ASSERT_EQ(first.afterArrival.size(), 2u);
  EXPECT_EQ(first.afterArrival[0].at, 0.1);
  EXPECT_EQ(first.afterArrival[0].press, DesktopScript::Press::key);
  const auto& second = first.afterArrival[1];
  EXPECT_EQ(second.at, 3);
  EXPECT_EQ(second.press, DesktopScript::Press::toggleCommand);
  ASSERT_EQ(second.afterArrival.size(), 1u);
  EXPECT_EQ(second.afterArrival[0].at, 0.2);
  EXPECT_NE(second.afterArrival[0].keyCode, first.afterArrival[0].keyCode);
  EXPECT_EQ(script->keyEvents[1].at, 5);
  EXPECT_EQ(script->keyEvents[1].from, DesktopScript::From::start);

  problems.clear();
  script = DesktopScript::fromText(R"({"keyEvents": [{"at": 0.1, "tap": "rightCommand", "from": "command"},
                                                     {"at": 1, "command": "toggle", "from": "command"}]})",
                                   "/tmp", problems);
  ASSERT_NE(script, nullptr);
  EXPECT_TRUE(script->keyEvents.empty());
  EXPECT_EQ(problems.size(), 2u);
}

}  // namespace
}  // namespace tavrin
