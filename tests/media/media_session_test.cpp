// The media session's pause-once, observe and end rules; the facade of this
// build; and the adapter's script execution and status texts.
#include <gtest/gtest.h>

#include "media/dictation_media_session.h"
#include "media/mac_dictation_media.h"
#include "media/media_scripts.h"
#include "media_test_support.h"

namespace tavrin {
namespace {

// Records every call; owns while `owned` says so.
class RecordingAdapter final : public DictationMediaAdapter {
 public:
  // Without a token, pause() reports that nothing was paused, so the session has nothing to own
  // for this adapter.
  RecordingAdapter(std::string name, std::optional<std::string> token) : name_(std::move(name)), token_(std::move(token)) {}
  std::string name() const override { return name_; }
  std::optional<std::string> pause() override {
    log.push_back("pause");
    return token_;
  }
  // The call is logged before it is answered, so the log also shows questions that got a negative
  // answer.
  bool stillOwned(const std::string& token) override {
    log.push_back("stillOwned " + token);
    return owned;
  }
  void finish(const std::string& token, bool resume) override {
    log.push_back("finish " + token + (resume ? " resume" : " release"));
  }

  // Read at each call, so a test can flip it between two session steps to imitate a lost
  // ownership.
  bool owned = true;
  std::vector<std::string> log;

 private:
  std::string name_;
  std::optional<std::string> token_;
};

using Log = std::vector<std::string>;

TEST(DictationMediaSessionTest, BeginPausesOnceInOrderAndStopsWhenCanceled) {
  auto a = std::make_shared<RecordingAdapter>("a", "ta");
  auto none = std::make_shared<RecordingAdapter>("none", std::nullopt);
  auto b = std::make_shared<RecordingAdapter>("b", "tb");
  DictationMediaSession session;
  // Beginning with no adapters owns nothing and leaves the session free to begin again, which the
  // next call relies on.
  session.begin({}, [] { return true; });
  EXPECT_TRUE(session.owned().empty());

  // The middle adapter is asked but returns no token, so it takes no place in the list, and the
  // other two keep their order.
  session.begin({a, none, b}, [] { return true; });
  ASSERT_EQ(session.owned().size(), 2u);
  EXPECT_EQ(session.owned()[0].second, "ta");
  EXPECT_EQ(session.owned()[1].second, "tb");
  // A session that owns something ignores a further begin. A second pause would appear as a second
  // entry in the log of `a`.
  session.begin({a}, [] { return true; });  // already owning
  EXPECT_EQ(a->log, Log{"pause"});

  DictationMediaSession canceled;
  int asked = 0;
  auto c = std::make_shared<RecordingAdapter>("c", "tc");
  // The callback is asked before each adapter. The first answer lets `a` pause and the second,
  // with `asked` at 2, stops the loop before `c`, yet what `a` paused stays owned so that it can
  // still be finished.
  canceled.begin({a, c}, [&asked] { return ++asked == 1; });  // canceled after the first
  EXPECT_EQ(canceled.owned().size(), 1u);
  EXPECT_TRUE(c->log.empty());
}

TEST(DictationMediaSessionTest, ObserveReleasesOnlyLostOwnershipsAndEndResumesWhatIsStillOwned) {
  auto kept = std::make_shared<RecordingAdapter>("kept", "k");
  auto lost = std::make_shared<RecordingAdapter>("lost", "l");
  auto changed = std::make_shared<RecordingAdapter>("changed", "c");
  DictationMediaSession session;
  session.begin({kept, lost, changed}, [] { return true; });

  lost->owned = false;  // the user pressed play
  session.observe();
  // A lost ownership is finished at once with a release, so the adapter can drop its state without
  // restarting playback.
  EXPECT_EQ(lost->log, (Log{"pause", "stillOwned l", "finish l release"}));
  ASSERT_EQ(session.owned().size(), 2u);
  EXPECT_EQ(session.owned()[0].second, "k");
  EXPECT_EQ(session.owned()[1].second, "c");

  // This changes after the last observe, so end has to ask again instead of relying on the earlier
  // answer.
  changed->owned = false;
  session.end();
  // The two questions come from observe and from end. Only the answer given at the end decides
  // between resume and release.
  EXPECT_EQ(kept->log, (Log{"pause", "stillOwned k", "stillOwned k", "finish k resume"}));
  EXPECT_EQ(changed->log, (Log{"pause", "stillOwned c", "stillOwned c", "finish c release"}));
  EXPECT_TRUE(session.owned().empty());
  // The list was emptied by the first end, so a repeated end must not finish anything twice: the
  // log stays at its four entries.
  session.end();
  EXPECT_EQ(kept->log.size(), 4u);
}

TEST(MacDictationMediaTest, ReportsNotIncludedAndChainsTheFollowUpOnTheMainQueue) {
  std::vector<std::function<void()>> posted;
  MacDictationMedia media({.postToMain = [&posted](std::function<void()> work) { posted.push_back(std::move(work)); }});
  EXPECT_EQ(media.status(), "Media control is not included in this build");
  media.prewarm();
  // With a null follow-up there is nothing to post, so the queue stays empty.
  media.end(true, nullptr);
  EXPECT_TRUE(posted.empty());
  bool ran = false;
  // The follow-up is handed to the main queue instead of being called directly. The test holds the
  // posted work and runs it by hand to show that the delay is real.
  media.end(false, [&ran] { ran = true; });
  EXPECT_FALSE(ran);  // later, not now
  ASSERT_EQ(posted.size(), 1u);
  posted[0]();
  EXPECT_TRUE(ran);
}

TEST(MacDictationMediaTest, PauseMediaEnabledNeedsMediaControlCompiledIn) {
  // The first argument says whether media control is compiled in and overrides the second. The
  // second is an optional setting whose absence counts as on, so only an explicit false turns
  // pausing off.
  EXPECT_FALSE(MacDictationMedia::pauseMediaEnabled(false, true));
  EXPECT_FALSE(MacDictationMedia::pauseMediaEnabled(false, std::nullopt));
  EXPECT_TRUE(MacDictationMedia::pauseMediaEnabled(true, std::nullopt));
  EXPECT_TRUE(MacDictationMedia::pauseMediaEnabled(true, true));
  EXPECT_FALSE(MacDictationMedia::pauseMediaEnabled(true, false));
}

// The adapter holds a pointer to `executor` and a callback capturing `this`, so the fixture must
// stay in place. Members are destroyed in reverse order, which removes the adapter before the
// executor it points to.
struct ExecuteFixture {
  ExecuteFixture() {
    MediaAdapterServices services;
    services.executor = &executor;
    services.noteFailure = [this](const std::string& name, const std::string& details) {
      notes.push_back(name + ": " + details);
    };
    adapter = std::make_unique<MacMediaAdapter>("Spotify", "com.spotify.client", MediaAdapterKind::player, services);
  }
  ScriptedScriptExecutor executor;
  std::vector<std::string> notes;
  std::unique_ptr<MacMediaAdapter> adapter;
};

TEST(MacMediaAdapterTest, ExecuteRecordsTheLastFailure) {
  ExecuteFixture f;
  // No application is registered yet. That is recorded as code -600 but gives no error text, and
  // no script reaches the executor.
  EXPECT_FALSE(f.adapter->execute("play"));
  EXPECT_EQ(f.adapter->lastErrorCode(), -600);
  EXPECT_EQ(f.adapter->error(), "");
  EXPECT_TRUE(f.executor.ranSources().empty());

  // The application now exists but refuses automation, so the failure carries a text for the user.
  f.executor.setApplication("com.spotify.client", {.automation = -1743});
  EXPECT_FALSE(f.adapter->execute("play"));
  EXPECT_EQ(f.adapter->lastErrorCode(), -1743);
  EXPECT_EQ(f.adapter->error(), "Automation unavailable (-1743) \u00b7 allow media control in Settings");

  f.executor.setApplication("com.spotify.client", {});
  // A failure without a number leaves the code empty, not at the earlier -1743, and the text shows
  // "unknown" in its place.
  f.executor.setRunResponder([](const std::string&) { return ScriptOutcome::failure({std::nullopt, "Can't get it."}); });
  EXPECT_FALSE(f.adapter->execute("play"));
  EXPECT_EQ(f.adapter->lastErrorCode(), std::nullopt);
  EXPECT_EQ(f.adapter->error(), "Media control unavailable (unknown): Can't get it.");
  EXPECT_EQ(f.adapter->lastErrorDetails(), "{NSAppleScriptErrorMessage = \"Can't get it.\";}");
  // Only the script failure is noted. The two earlier refusals set a code without calling the
  // callback.
  EXPECT_EQ(f.notes, std::vector<std::string>{"Spotify: {NSAppleScriptErrorMessage = \"Can't get it.\";}"});

  // A success must clear the error text and details, or the old failure would still be shown.
  f.executor.setRunResponder([](const std::string&) { return ScriptOutcome::success(AppleEventDescriptor::integer(3)); });
  EXPECT_EQ(f.adapter->execute("return 3"), AppleEventDescriptor::integer(3));
  EXPECT_EQ(f.adapter->error(), "");
  EXPECT_EQ(f.adapter->lastErrorDetails(), "");
  // The executor receives the wrapped source, not the bare body passed to execute.
  EXPECT_EQ(f.executor.ranSources().back(), MediaScripts::scriptSource("com.spotify.client", "return 3"));

  // A script that cannot even be created counts as a failure, but there is no code to report.
  f.executor.setRunResponder([](const std::string&) { return ScriptOutcome::notCreated(); });
  EXPECT_FALSE(f.adapter->execute("return 3"));
  EXPECT_EQ(f.adapter->lastErrorCode(), std::nullopt);
}

TEST(MacMediaAdapterTest, DescribeErrorKeepsTheWholeMessage) {
  EXPECT_EQ(MacMediaAdapter::describeError({-1712, "AppleEvent timed out."}),
            "Media control unavailable (-1712): AppleEvent timed out.");
  // When there is no message, the text form of the error dictionary stands in, so the line still
  // says something.
  EXPECT_EQ(MacMediaAdapter::describeError({12, std::nullopt}),
            "Media control unavailable (12): {NSAppleScriptErrorNumber = 12;}");
}

TEST(MacMediaAdapterTest, SetupStatusLines) {
  testing::ScriptedBrowser browser;
  EXPECT_EQ(browser.adapter->setupStatus(), "Chrome: ready");
  // Only the status line may make the system ask the user; running a script never does.
  EXPECT_EQ(browser.executor.prompts(), (std::vector<AutomationPrompt>{AutomationPrompt::mayAsk, AutomationPrompt::never}));
  // Permission is still granted here; the script is skipped because the browser is not running.
  browser.executor.application(testing::ScriptedBrowser::kBundle).running = false;
  EXPECT_EQ(browser.adapter->setupStatus(), "Chrome: ready");  // nothing ran, so no error
  // Assigning a whole entry also resets the fields not named here, so the next case starts with
  // the default permission.
  browser.executor.application(testing::ScriptedBrowser::kBundle) = {.running = true};
  browser.executor.setRunResponder([](const std::string&) { return ScriptOutcome::failure({12, "JavaScript is off."}); });
  EXPECT_EQ(browser.adapter->setupStatus(), "Chrome: Media control unavailable (12): JavaScript is off.");
  // The failing responder is still set, but the permission answer comes first and decides the
  // status line.
  browser.executor.application(testing::ScriptedBrowser::kBundle).automation = -1744;
  EXPECT_EQ(browser.adapter->setupStatus(), "Chrome: Automation not allowed (-1744)");

  // Built without services, the adapter answers as if the application were not running: -600 for
  // both the status and the execution.
  MacMediaAdapter absent("Music", "com.apple.Music", MediaAdapterKind::player);
  EXPECT_EQ(absent.setupStatus(), "Music: Automation not allowed (-600)");
  EXPECT_FALSE(absent.running());
  EXPECT_FALSE(absent.execute("play"));
  EXPECT_EQ(absent.lastErrorCode(), -600);
}

TEST(MacMediaAdapterTest, NativeAccessAllowed) {
  EXPECT_TRUE(MacMediaAdapter::nativeAccessAllowed("com.apple.Music", true, 0));
  // This player is refused even when running and permitted. For the others both conditions must
  // hold, with 0 as the granted status.
  EXPECT_FALSE(MacMediaAdapter::nativeAccessAllowed("org.videolan.vlc", true, 0));
  EXPECT_FALSE(MacMediaAdapter::nativeAccessAllowed("com.spotify.client", false, 0));
  EXPECT_FALSE(MacMediaAdapter::nativeAccessAllowed("com.spotify.client", true, -1743));
}

}  // namespace
}  // namespace tavrin
