// The media tool modes, their fixtures and the media self-test's report.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "media/mac_media_adapter.h"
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

// Registering all five with the scripted executor makes the compile mode skip none of them.
const char* const kBundles[] = {"com.google.Chrome", "com.brave.Browser", "org.videolan.vlc", "com.apple.Music",
                                "com.spotify.client"};

// This asks the real system executor, so it holds only where none of the five applications is
// found. Skipping is no failure, and the status stays 0.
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
  // The applications are installed but not running, which is enough because compiling needs no
  // running player.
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
  // Spotify is last with three scripts, at 18 to 20, so index 17 is Music's last script, the one
  // that resumes.
  EXPECT_EQ(sources[17], MediaScripts::scriptSource("com.apple.Music",
                                                    MediaScripts::nativeResumeScript("com.apple.Music", "test-item", 10)));
  EXPECT_TRUE(executor.ranSources().empty());  // compiled only
}

TEST(MediaToolModesTest, ScriptCompileReportsFailuresWithTheirSource) {
  ScriptedScriptExecutor executor;
  executor.setApplication("com.apple.Music", {});
  int calls = 0;
  // Calls are counted from 1 while the output numbers scripts from 0. Script 0 passes, script 1
  // fails with an error, and script 2 fails because no script object could be made.
  executor.setCompileResponder([&calls](const std::string&) {
    ++calls;
    if (calls == 2) return ScriptOutcome::failure({-2741, "Expected end of line."});
    if (calls == 3) return ScriptOutcome::notCreated();
    return ScriptOutcome::success();
  });
  std::ostringstream out;
  EXPECT_EQ(MediaToolModes::scriptCompile(executor, out), 1);
  // A failure prints the error and then the full source, so the expected text needs the exact
  // pause script. The third failure has no error details and shows the empty dictionary [:]
  // instead.
  const std::string pause = MediaScripts::scriptSource("com.apple.Music", MediaScripts::nativePauseScript("com.apple.Music"));
  EXPECT_NE(out.str().find("PASS Music script 0\nFAIL Music script 1\n"
                           "{NSAppleScriptErrorMessage = \"Expected end of line.\"; NSAppleScriptErrorNumber = -2741;}\n" +
                           pause + "\nFAIL Music script 2\n[:]\n"),
            std::string::npos)
      << out.str();
  // The total counts every script tried, including the two that failed.
  EXPECT_NE(out.str().find("AppleScript compile-only: 3 scripts;"), std::string::npos);
}

TEST(MediaToolModesTest, BrowserFixturesMapEveryActionToItsPageScript) {
  std::ostringstream out;
  EXPECT_EQ(MediaToolModes::browserFixtures(out), 0);
  const std::string text = out.str();
  ASSERT_EQ(text.back(), '\n');
  // The first line break is also the last character, so the breaks inside the page scripts have to
  // be escaped in the JSON.
  EXPECT_EQ(text.find('\n'), text.size() - 1);  // one line
  std::optional<platform::Json> fixtures = platform::parseJsonObject(text);
  ASSERT_TRUE(fixtures);
  EXPECT_EQ(fixtures->size(), 4u);
  // The comparison uses the parsed text, so escaping does not matter. The start of each script
  // names its own action, which would expose two scripts stored under each other's keys.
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
  // The commands cover only three of the four actions: "check" has a page script but no command
  // here.
  EXPECT_EQ(MediaToolFixtures::tabCommands(),
            (std::vector<std::string>{*MediaScripts::browserCommand("123", "test-token", "pause"),
                                      *MediaScripts::browserCommand("123", "test-token", "resume"),
                                      *MediaScripts::browserCommand("123", "test-token", "release")}));
  using Args = std::vector<std::string>;
  // An argument counts only when it matches as a whole. A flag with "=1" added, or the shortened
  // "--media-fixture", does not ask for a skip.
  EXPECT_TRUE(MediaToolFixtures::skipRequested(Args{"tavrin", "--media-selftest", "--media-playback-selftest"}));
  EXPECT_TRUE(MediaToolFixtures::skipRequested(Args{"tavrin", "--system-media-readonly"}));
  EXPECT_TRUE(MediaToolFixtures::skipRequested(Args{"tavrin", "--media-fixture-selftest"}));
  EXPECT_FALSE(MediaToolFixtures::skipRequested(Args{"tavrin", "--media-playback-selftest=1"}));
  EXPECT_FALSE(MediaToolFixtures::skipRequested(Args{"tavrin", "--media-fixture"}));
  EXPECT_FALSE(MediaToolFixtures::skipRequested(Args{"tavrin"}));

  std::ostringstream out;
  // Status 2 keeps a skip apart from the 0 and 1 with which script compilation reports success and
  // failure.
  EXPECT_EQ(MediaToolModes::playbackSkipped(out), 2);
  EXPECT_EQ(out.str(), "SKIP: MediaRemote is compiled out of this build (MEDIA=0); no playback command sent\n");
}

TEST(MediaSelftestTest, ThirteenComputedChecksAllHold) {
  const auto checks = MediaSelftest::checks();
  EXPECT_EQ(checks.size(), 13u);
  for (const auto& [name, held] : checks) EXPECT_TRUE(held) << name;
  // The count alone would not notice a check being replaced by another, so four names are looked
  // up as well.
  for (const char* name : {"cancelled_pending_begin_skips_pause", "disabled_browser_has_no_pause_receipt",
                           "timeout_and_lost_reply_retain_cleanup", "zero_media_has_no_pause_receipt"})
    EXPECT_TRUE(checks.contains(name)) << name;
}

// A session like the real one with one of its rules broken.
enum class BrokenRule {
  none,                       // the copy as it should be
  restartsWhileOwning,        // begin while owning ends what it owns and pauses afresh
  observeKeepsAll,            // observe never lets go of a retaken player
  ignoresCancel,              // begin pauses although the take was cancelled
  keepsWhatItCouldNotResume,  // end holds on to ownerships it did not resume
};

// The four functions share one list of ownerships through a shared pointer, so it outlives this
// call and each session has its own. With the rule "none" it must pass every check, which shows
// that a failure elsewhere comes from the broken rule and not from the copy.
MediaSelftest::Session brokenSession(BrokenRule rule) {
  using Ownership = std::pair<std::shared_ptr<DictationMediaAdapter>, std::string>;
  auto owned = std::make_shared<std::vector<Ownership>>();
  MediaSelftest::Session session;
  session.begin = [owned, rule](const MediaSelftest::Adapters& adapters, const std::function<bool()>& shouldPause) {
    // A second begin normally does nothing while something is owned, so a player is not paused
    // twice and no token is lost.
    if (!owned->empty()) {
      if (rule != BrokenRule::restartsWhileOwning) return;
      for (auto& [adapter, token] : *owned) adapter->finish(token, adapter->stillOwned(token));
      owned->clear();
    }
    for (const auto& adapter : adapters) {
      // The question is asked again before each adapter, so a cancel halfway stops further pauses
      // but leaves the earlier ones in the list for end to finish.
      if (rule != BrokenRule::ignoresCancel && !shouldPause()) return;
      if (auto token = adapter->pause()) owned->emplace_back(adapter, *token);
    }
  };
  session.observe = [owned, rule] {
    if (rule == BrokenRule::observeKeepsAll) return;
    // A player that the user has taken back is finished without a resume and forgotten at once. If
    // it stayed in the list, a later manual pause could look like ours and be resumed at the end.
    std::erase_if(*owned, [](Ownership& ownership) {
      if (ownership.first->stillOwned(ownership.second)) return false;
      ownership.first->finish(ownership.second, false);
      return true;
    });
  };
  session.end = [owned, rule] {
    // The list is moved out and cleared before the loop, so the broken rule below can add to it
    // without changing the list being walked.
    std::vector<Ownership> taken = std::move(*owned);
    owned->clear();
    for (auto& [adapter, token] : taken) {
      const bool resume = adapter->stillOwned(token);
      adapter->finish(token, resume);
      // The kept entry has already been finished, but it leaves the list non-empty, so the next
      // begin returns early. This is why the checks for later sessions fail too.
      if (!resume && rule == BrokenRule::keepsWhatItCouldNotResume) owned->emplace_back(adapter, token);
    }
  };
  session.ownedCount = [owned] { return owned->size(); };
  return session;
}

// Hands out pause receipts although nothing was paused.
class ReceiptForNothing final : public DictationMediaAdapter {
 public:
  explicit ReceiptForNothing(std::shared_ptr<DictationMediaAdapter> inner) : inner_(std::move(inner)) {}
  std::string name() const override { return inner_->name(); }
  // A real token passes through unchanged; only an empty answer is turned into a made-up receipt.
  // Checks in which the browser does pause something therefore still hold.
  std::optional<std::string> pause() override { return inner_->pause().value_or("receipt"); }
  bool stillOwned(const std::string& token) override { return inner_->stillOwned(token); }
  void finish(const std::string& token, bool resume) override { inner_->finish(token, resume); }

 private:
  std::shared_ptr<DictationMediaAdapter> inner_;
};

// Never sends the release or resume of what it paused.
class NeverReleases final : public DictationMediaAdapter {
 public:
  explicit NeverReleases(std::shared_ptr<DictationMediaAdapter> inner) : inner_(std::move(inner)) {}
  std::string name() const override { return inner_->name(); }
  std::optional<std::string> pause() override { return inner_->pause(); }
  bool stillOwned(const std::string& token) override { return inner_->stillOwned(token); }
  // The call is swallowed while pause() still reaches the inner adapter, so a tab stays paused and
  // its ticket is never used.
  void finish(const std::string&, bool) override {}

 private:
  std::shared_ptr<DictationMediaAdapter> inner_;
};

// Each planted fault fails the checks that watch its rule; the session checks
// share one player, so a fault there also shows in the later checks that count
// that player's pauses and resumes.
TEST(MediaSelftestTest, EachPlantedFaultFailsTheChecksThatWatchIt) {
  using Subjects = MediaSelftest::Subjects;
  // This helper and the two after it start from the real subjects and replace one part, so a
  // failing check can be traced to that part.
  auto withSession = [](BrokenRule rule) {
    Subjects subjects = Subjects::real();
    subjects.session = [rule] { return brokenSession(rule); };
    return subjects;
  };
  auto withDescribeError = [](std::function<std::string(const AppleScriptError&)> describe) {
    Subjects subjects = Subjects::real();
    subjects.describeError = std::move(describe);
    return subjects;
  };
  auto withBrowser = [](auto wrap) {
    Subjects subjects = Subjects::real();
    subjects.browser = wrap;
    return subjects;
  };
  Subjects quotesFirst = Subjects::real();
  // Escapes the quotes before doubling the backslashes, so it doubles its own.
  quotesFirst.quote = [](std::string_view text) {
    // For a"b the first pass gives a\"b, and the second doubles that backslash to a\\"b. The
    // script then reads an escaped backslash followed by a bare quote, which ends the string
    // early. The backslash added for a line break is doubled in the same way.
    std::string escaped;
    for (char c : text) {
      if (c == '"') escaped += "\\\"";
      else if (c == '\n') escaped += "\\n";
      else escaped += c;
    }
    std::string doubled;
    for (char c : escaped) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "\"" + doubled + "\"";
  };

  struct Case {
    const char* fault;
    Subjects subjects;
    // The exact set of checks expected to fail: a check that fails beyond it is as much an error
    // as one that misses the fault.
    std::set<std::string> failing;
  };
  const Case cases[] = {
      {"no fault", Subjects::real(), {}},
      {"the session's copy with nothing broken", withSession(BrokenRule::none), {}},
      {"begin restarts while owning", withSession(BrokenRule::restartsWhileOwning),
       {"only_playing_allowed_paused_once", "stop_error_cancel_quit_idempotent", "manual_play_then_pause_not_resumed",
        "changed_track_or_seek_not_resumed", "permission_loss_fail_open", "next_session_works"}},
      {"observe keeps a retaken player", withSession(BrokenRule::observeKeepsAll),
       {"manual_play_then_pause_not_resumed", "changed_track_or_seek_not_resumed", "permission_loss_fail_open",
        "next_session_works"}},
      {"begin ignores the cancel", withSession(BrokenRule::ignoresCancel), {"cancelled_pending_begin_skips_pause"}},
      {"end keeps what it did not resume", withSession(BrokenRule::keepsWhatItCouldNotResume),
       {"permission_loss_fail_open", "next_session_works", "cancelled_pending_begin_skips_pause"}},
      {"browser error cut short",
       withDescribeError([](const AppleScriptError& error) {
         // Sixty characters lose part of the browser message, yet the check of the native message
         // is still expected to hold.
         return MacMediaAdapter::describeError(error).substr(0, 60);
       }),
       {"browser_error_preserves_actionable_message"}},
      {"timeout text without its message",
       withDescribeError([](const AppleScriptError& error) {
         // Only the timeout text is replaced; other errors keep their real description, so the
         // browser message check still passes.
         if (error.number == MacMediaAdapter::kTimedOut) return std::string("The player did not answer.");
         return MacMediaAdapter::describeError(error);
       }),
       {"native_error_preserves_full_message"}},
      {"quotes escaped before backslashes", quotesFirst, {"script_quote_escapes"}},
      {"receipt for nothing paused",
       withBrowser([](std::shared_ptr<DictationMediaAdapter> adapter) -> std::shared_ptr<DictationMediaAdapter> {
         return std::make_shared<ReceiptForNothing>(std::move(adapter));
       }),
       {"disabled_browser_has_no_pause_receipt", "zero_media_has_no_pause_receipt"}},
      {"release never sent",
       withBrowser([](std::shared_ptr<DictationMediaAdapter> adapter) -> std::shared_ptr<DictationMediaAdapter> {
         return std::make_shared<NeverReleases>(std::move(adapter));
       }),
       {"timeout_and_lost_reply_retain_cleanup"}},
  };
  // Joins the failing sets of all cases, so that each real check can be shown to fail for at least
  // one fault. A new check without a matching fault is reported here as one that never fails.
  std::set<std::string> caught;
  for (const auto& c : cases) caught.insert(c.failing.begin(), c.failing.end());
  for (const auto& [name, held] : MediaSelftest::checks()) EXPECT_TRUE(caught.contains(name)) << name << " never fails";

  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const auto checks = MediaSelftest::checks(c.subjects);
    EXPECT_EQ(checks.size(), 13u);
    std::set<std::string> failing;
    for (const auto& [name, held] : checks)
      if (!held) failing.insert(name);
    // Comparing whole sets catches both a fault that goes unnoticed and one that spreads to checks
    // it should not touch.
    EXPECT_EQ(failing, c.failing);
    std::ostringstream out;
    // The report must return true just when the case expects no failure, so the two fault-free
    // cases cover the passing side.
    EXPECT_EQ(MediaSelftest::report(checks, out), c.failing.empty());
  }
}

TEST(MediaSelftestTest, ReportLineAndAFailingCheck) {
  std::ostringstream out;
  EXPECT_TRUE(MediaSelftest::report({{"a_check", true}, {"b_check", true}}, out));
  // The whole line is compared, including the order of the keys, so a new field in the report has
  // to be added here too.
  EXPECT_EQ(out.str(),
            "{\"checks\":{\"a_check\":true,\"b_check\":true},\"microphoneOpened\":false,\"passed\":true,"
            "\"realMediaTouched\":false}\n");
  std::ostringstream failed;
  EXPECT_FALSE(MediaSelftest::report({{"a_check", true}, {"b_check", false}}, failed));
  // One failing check is enough to turn "passed" to false, and it is still listed next to the one
  // that held.
  EXPECT_NE(failed.str().find("\"b_check\":false},\"microphoneOpened\":false,\"passed\":false,"), std::string::npos);

  std::ostringstream skip;
  // A skip returns true, so a build without MediaRemote does not count as failed, while the text
  // says plainly that nothing was asserted.
  EXPECT_TRUE(systemMediaSelftest(skip));
  EXPECT_EQ(skip.str(), "SKIP 0 system-media assertions: MediaRemote is compiled out of this build (MEDIA=0)\n");
}

}  // namespace
}  // namespace tavrin
