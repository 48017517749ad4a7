// The media tool modes, their fixtures and the media self-test's report.
#include <gtest/gtest.h>

#include <sstream>

#include "media/media_scripts.h"
#include "media/media_tool_fixtures.h"
#include "media/media_tool_modes.h"
#include "media/system_script_executor.h"
#include "platform/json.h"
#include "selftest/media_selftest.h"
#include "selftest/scripted_script_executor.h"
#include "selftest/system_media_selftest.h"

namespace tavrin {
namespace {

const char* const kBundles[] = {"com.google.Chrome", "com.brave.Browser", "org.videolan.vlc", "com.apple.Music",
                                "com.spotify.client"};

TEST(MediaToolModesTest, ScriptCompileSkipsEveryApplicationOnThisMachine) {
  std::ostringstream out;
  EXPECT_EQ(MediaToolModes::scriptCompile(SystemScriptExecutor::shared(), out), 0);
  EXPECT_EQ(out.str(),
            "SKIP uninstalled Chrome\nSKIP uninstalled Brave\nSKIP uninstalled VLC\nSKIP uninstalled Music\n"
            "SKIP uninstalled Spotify\n"
            "AppleScript compile-only: 0 scripts; no scripts executed, no microphone opened\n");
}

TEST(MediaToolModesTest, ScriptCompileCompilesTwentyOneBodiesWhenAllAreInstalled) {
  ScriptedScriptExecutor executor;
  for (const char* bundle : kBundles) executor.setApplication(bundle, {.running = false});
  std::ostringstream out;
  EXPECT_EQ(MediaToolModes::scriptCompile(executor, out), 0);
  EXPECT_NE(out.str().find("PASS Chrome script 5\nPASS Brave script 0\n"), std::string::npos);
  EXPECT_NE(out.str().find("PASS Spotify script 2\nAppleScript compile-only: 21 scripts;"), std::string::npos);
  const auto& sources = executor.compiledSources();
  ASSERT_EQ(sources.size(), 21u);
  EXPECT_EQ(sources[0], MediaScripts::scriptSource("com.google.Chrome", MediaScripts::browserSetupScript()));
  EXPECT_EQ(sources[4], MediaScripts::scriptSource("com.google.Chrome",
                                                   *MediaScripts::browserCommand("123", "test-token", "resume")));
  EXPECT_EQ(sources[17], MediaScripts::scriptSource("com.apple.Music",
                                                    MediaScripts::nativeResumeScript("com.apple.Music", "test-item", 10)));
  EXPECT_TRUE(executor.ranSources().empty());  // compiled only
}

TEST(MediaToolModesTest, ScriptCompileReportsFailuresWithTheirSource) {
  ScriptedScriptExecutor executor;
  executor.setApplication("com.apple.Music", {});
  int calls = 0;
  executor.setCompileResponder([&calls](const std::string&) {
    ++calls;
    if (calls == 2) return ScriptOutcome::failure({-2741, "Expected end of line."});
    if (calls == 3) return ScriptOutcome::notCreated();
    return ScriptOutcome::success();
  });
  std::ostringstream out;
  EXPECT_EQ(MediaToolModes::scriptCompile(executor, out), 1);
  const std::string pause = MediaScripts::scriptSource("com.apple.Music", MediaScripts::nativePauseScript("com.apple.Music"));
  EXPECT_NE(out.str().find("PASS Music script 0\nFAIL Music script 1\n"
                           "{NSAppleScriptErrorMessage = \"Expected end of line.\"; NSAppleScriptErrorNumber = -2741;}\n" +
                           pause + "\nFAIL Music script 2\n[:]\n"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("AppleScript compile-only: 3 scripts;"), std::string::npos);
}

TEST(MediaToolModesTest, BrowserFixturesMapEveryActionToItsPageScript) {
  std::ostringstream out;
  EXPECT_EQ(MediaToolModes::browserFixtures(out), 0);
  const std::string text = out.str();
  ASSERT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1);  // one line
  std::optional<platform::Json> fixtures = platform::parseJsonObject(text);
  ASSERT_TRUE(fixtures);
  EXPECT_EQ(fixtures->size(), 4u);
  for (const auto& [action, script] : MediaToolFixtures::tabScripts()) {
    EXPECT_EQ(platform::jsonString(*fixtures, action), script);
    EXPECT_EQ(script.rfind("(() => {\n  const key = '__vemoDictationMedia', token = 'test-token', action = '" + action +
                               "';",
                           0),
              0u);
  }
}

TEST(MediaToolFixturesTest, ActionOrdersCommandsAndTheWholeArgumentSkipTest) {
  const auto scripts = MediaToolFixtures::tabScripts();
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0].first, "pause");
  EXPECT_EQ(scripts[1].first, "resume");
  EXPECT_EQ(scripts[2].first, "release");
  EXPECT_EQ(scripts[3].first, "check");
  EXPECT_EQ(MediaToolFixtures::tabCommands(),
            (std::vector<std::string>{*MediaScripts::browserCommand("123", "test-token", "pause"),
                                      *MediaScripts::browserCommand("123", "test-token", "resume"),
                                      *MediaScripts::browserCommand("123", "test-token", "release")}));
  using Args = std::vector<std::string>;
  EXPECT_TRUE(MediaToolFixtures::skipRequested(Args{"tavrin", "--media-selftest", "--media-playback-selftest"}));
  EXPECT_TRUE(MediaToolFixtures::skipRequested(Args{"tavrin", "--system-media-readonly"}));
  EXPECT_TRUE(MediaToolFixtures::skipRequested(Args{"tavrin", "--media-fixture-selftest"}));
  EXPECT_FALSE(MediaToolFixtures::skipRequested(Args{"tavrin", "--media-playback-selftest=1"}));
  EXPECT_FALSE(MediaToolFixtures::skipRequested(Args{"tavrin", "--media-fixture"}));
  EXPECT_FALSE(MediaToolFixtures::skipRequested(Args{"tavrin"}));

  std::ostringstream out;
  EXPECT_EQ(MediaToolModes::playbackSkipped(out), 2);
  EXPECT_EQ(out.str(), "SKIP: MediaRemote is compiled out of this build (MEDIA=0); no playback command sent\n");
}

TEST(MediaSelftestTest, ThirteenComputedChecksAllHold) {
  const auto checks = MediaSelftest::checks();
  EXPECT_EQ(checks.size(), 13u);
  for (const auto& [name, held] : checks) EXPECT_TRUE(held) << name;
  for (const char* name : {"cancelled_pending_begin_skips_pause", "disabled_browser_has_no_pause_receipt",
                           "timeout_and_lost_reply_retain_cleanup", "zero_media_has_no_pause_receipt"})
    EXPECT_TRUE(checks.contains(name)) << name;
}

TEST(MediaSelftestTest, ReportLineAndAFailingCheck) {
  std::ostringstream out;
  EXPECT_TRUE(MediaSelftest::report({{"a_check", true}, {"b_check", true}}, out));
  EXPECT_EQ(out.str(),
            "{\"checks\":{\"a_check\":true,\"b_check\":true},\"microphoneOpened\":false,\"passed\":true,"
            "\"realMediaTouched\":false}\n");
  std::ostringstream failed;
  EXPECT_FALSE(MediaSelftest::report({{"a_check", true}, {"b_check", false}}, failed));
  EXPECT_NE(failed.str().find("\"b_check\":false},\"microphoneOpened\":false,\"passed\":false,"), std::string::npos);

  std::ostringstream skip;
  EXPECT_TRUE(systemMediaSelftest(skip));
  EXPECT_EQ(skip.str(), "SKIP 0 system-media assertions: MediaRemote is compiled out of this build (MEDIA=0)\n");
}

}  // namespace
}  // namespace tavrin
