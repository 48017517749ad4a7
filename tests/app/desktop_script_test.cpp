// The desktop script's flags: the microphone's file plays once unless the
// script asks for a loop, and a run is a check only when it expects text; a
// flag of the wrong kind is reported and leaves the default.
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

}  // namespace
}  // namespace tavrin
