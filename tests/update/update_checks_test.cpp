/*
 * Drives the update checks as a whole, with a clock moved by hand and a fake connection in place
 * of the network. A typical test makes a checks object, installs a fetch, sets the answer and
 * triggers a check by timer, button or menu. It then looks at the state, the row shown, the log
 * events and the stored preferences. The kind of fetch matters: one installed as an override works
 * at once but keeps the timer from starting, so the timer test installs its fake as the live
 * fetch.
 */
#include <gtest/gtest.h>

#include "platform/dates.h"
#include "platform/net/http_client.h"
#include "update/update_checks.h"
#include "update_checks_fixture.h"

namespace tavrin {
namespace {

using testing::feedBody;
using testing::siteLink;
using Kind = UpdateState::Kind;

class UpdateChecksTest : public testing::UpdateChecksFixture {};

TEST_F(UpdateChecksTest, HourlyTimerChecksAtMostOnceADay) {
  auto checks = make();
  checks->installLiveFetch(feed.fetch());
  feed.reply(feedBody("0.1.0-beta.13"), 200);
  checks->startUpdateChecks();
  ASSERT_TRUE(checks->hasTimer());

  // 59 s and then 1 s find the exact edge of the first delay.
  advance(59);
  EXPECT_EQ(feed.requests.size(), 0u) << "first check only after 60 s";
  advance(1);
  ASSERT_EQ(feed.requests.size(), 1u);
  EXPECT_EQ(checks->state(), UpdateState::idle());
  ASSERT_TRUE(checks->lastCheck());

  // Hourly firings within the day send nothing.
  for (int hour = 1; hour < 24; ++hour) advance(3600);
  EXPECT_EQ(feed.requests.size(), 1u);
  // The 23 steps before end at 82800 s after the first check, still short of a day. This one
  // reaches 86400 s, which is due.
  advance(3600);
  EXPECT_EQ(feed.requests.size(), 2u) << "24 hours after the first check";

  // A stamp more than an hour in the future (a clock change) is due again.
  preferences.set(UpdateChecks::kLastCheckKey,
                  platform::formatIso8601UtcMillis(platform::toEpochSeconds(clock.wallNow()) + 3 * 3600));
  // The stamp was written three hours ahead, so when the timer fires an hour later it is still two
  // hours ahead. That is beyond the one hour tolerated, so the check runs.
  advance(3600);
  EXPECT_EQ(feed.requests.size(), 3u);
  // Not a date: counts as never checked.
  preferences.set(UpdateChecks::kLastCheckKey, 42);
  // A real stamp from the check an hour ago would have held this one back, so the request shows
  // that the number was discarded.
  advance(3600);
  EXPECT_EQ(feed.requests.size(), 4u);
}

TEST_F(UpdateChecksTest, StartUpSchedulesOnlyWhenItCanCheck) {
  auto checks = make(UpdateRunKind::normal, std::nullopt);  // "dev"
  checks->startUpdateChecks();
  EXPECT_FALSE(checks->hasTimer());

  // A preview run gets no timer even though its version is known.
  auto preview = make(UpdateRunKind::preview);
  preview->startUpdateChecks();
  EXPECT_FALSE(preview->hasTimer());

  auto overridden = make();
  // With an override in place no background timer is wanted, so tests that use one decide
  // themselves when a check runs.
  overridden->setFetchOverride(feed.fetch());
  overridden->startUpdateChecks();
  EXPECT_FALSE(overridden->hasTimer());

  auto normal = make();
  normal->startUpdateChecks();
  // A second start must not add a second timer, which the count below would show as 2.
  normal->startUpdateChecks();
  EXPECT_TRUE(normal->hasTimer());
  // Also confirms that the three objects above, which are still alive, added no timer of their
  // own.
  EXPECT_EQ(loop.pendingTimerCount(), 1u);
  // A timer that outlived its owner would call into a destroyed object.
  normal.reset();
  EXPECT_EQ(loop.pendingTimerCount(), 0u) << "the timer goes with its owner";
}

TEST_F(UpdateChecksTest, NoBackgroundCheckWhileATakeIsActive) {
  auto checks = make();
  checks->setFetchOverride(feed.fetch());
  feed.reply(feedBody("0.1.0-beta.14"), 200);
  takeActive = true;
  checks->maybeCheckForUpdates(clock.wallNow());
  EXPECT_EQ(feed.requests.size(), 0u);
  // The skipped trigger leaves no stamp, so the check stays due. The same call with the same time
  // goes through as soon as the take has ended.
  EXPECT_FALSE(checks->lastCheck());
  EXPECT_TRUE(events.empty()) << "a skipped background trigger logs nothing";
  takeActive = false;
  checks->maybeCheckForUpdates(clock.wallNow());
  EXPECT_EQ(feed.requests.size(), 1u);
}

TEST_F(UpdateChecksTest, SwitchOffStopsOnlyBackgroundChecks) {
  auto checks = make();
  checks->setFetchOverride(feed.fetch());
  feed.reply(feedBody("0.1.0-beta.13"), 200);
  EXPECT_TRUE(checks->checksEnabled());
  checks->toggleCheckForUpdates();
  // The switch is stored as an explicit false and not by removing the key.
  EXPECT_EQ(preferences.storedBool(UpdateChecks::kEnabledKey), false);
  ASSERT_EQ(eventsNamed("change").size(), 1u);
  EXPECT_EQ(eventsNamed("change")[0].field("key"), "checkForUpdates");
  EXPECT_EQ(eventsNamed("change")[0].field("value"), "false");

  checks->maybeCheckForUpdates(clock.wallNow());
  EXPECT_EQ(feed.requests.size(), 0u);
  // A click counts as a manual check and passes by the switch.
  checks->updateButtonClicked();
  EXPECT_EQ(feed.requests.size(), 1u) << "the button still checks";
  // A manual check that finds nothing says so with the newest state, while the timer's check in
  // the first test goes back to idle.
  EXPECT_EQ(checks->state(), UpdateState::newest());
  EXPECT_EQ(row->line, "You have the newest version.");
}

TEST_F(UpdateChecksTest, BackgroundFailureBringsBackTheEarlierState) {
  auto checks = make();
  checks->setFetchOverride(feed.fetch());
  feed.reply(feedBody("0.1.0-beta.14"), 200);
  checks->updateButtonClicked();
  const UpdateState found = checks->state();
  ASSERT_TRUE(found.is(Kind::available));
  // Copied now, because the row is overwritten by each later update.
  const UpdateRowContent shown = *row;

  feed.reply("<html>Not found</html>", 404);
  // The click has just stamped the time. Without removing the stamp the background check would not
  // be due and would send nothing.
  preferences.remove(UpdateChecks::kLastCheckKey);
  checks->maybeCheckForUpdates(clock.wallNow());
  EXPECT_EQ(feed.requests.size(), 2u);
  EXPECT_EQ(checks->state(), found);
  EXPECT_EQ(*row, shown);
  // A failed check must not erase the update found before.
  EXPECT_EQ(preferences.stringForKey(UpdateChecks::kLatestVersionKey), "0.1.0-beta.14");
  EXPECT_TRUE(checks->lastCheck()) << "the failed check still moves the daily clock";
  EXPECT_EQ(events.back().field("result"), "failed");
  EXPECT_EQ(events.back().field("reason"), "http-404");
  EXPECT_EQ(events.back().field("manual"), "false");

  // A failure by hand says so (the button would open the download now).
  feed.offline();
  // Called directly, since a click in the available state opens the download and starts no check.
  checks->checkForUpdates(UpdateTrigger::manual, clock.wallNow());
  EXPECT_EQ(checks->state(), UpdateState::failed());
  EXPECT_EQ(row->line, "Couldn't check for updates. Try again later.");
  EXPECT_TRUE(row->buttonEnabled);
  EXPECT_EQ(events.back().field("reason"), "offline");
}

TEST_F(UpdateChecksTest, RowFollowsTheCheck) {
  auto checks = make();
  checks->setFetchOverride(feed.fetch());
  EXPECT_EQ(row->line, "Thanks for trying the beta.");
  EXPECT_EQ(row->buttonTitle, "Check for Updates\u2026");
  // Holds the answer back so that the checking state lasts long enough to be looked at.
  feed.answerAtOnce = false;
  checks->updateButtonClicked();
  EXPECT_EQ(row->line, "Checking for updates\u2026");
  EXPECT_FALSE(row->buttonEnabled);
  // Both the button and the menu are tried while the first request is open; neither may send
  // another.
  checks->updateButtonClicked();
  checks->checkForUpdatesFromMenu();
  EXPECT_EQ(feed.requests.size(), 1u) << "one check at a time";

  feed.reply(feedBody("0.1.0-beta.14"), 200);
  // Calls the stored completion by hand, which ends the check within this call.
  feed.held.front()(feed.data, feed.response);
  EXPECT_EQ(row->line, "Tavrin 0.1.0-beta.14 is ready to download. New Year update.");
  EXPECT_EQ(row->buttonTitle, "Download");
  EXPECT_TRUE(row->buttonEnabled);
  EXPECT_EQ(row->accessibilityLabel, "Download Tavrin Tavrin 0.1.0-beta.14 is ready to download. New Year update.");
  EXPECT_EQ(events.back().field("result"), "newer");
  EXPECT_EQ(events.back().field("latest"), "0.1.0-beta.14");
  EXPECT_EQ(events.back().field("manual"), "true");
}

TEST_F(UpdateChecksTest, UpdateIsRememberedAcrossLaunchesAndForgottenAfterUpdating) {
  {
    auto checks = make();
    checks->setFetchOverride(feed.fetch());
    // The line break in the notes is there on purpose: the restored notes below have a space in
    // its place, so they fit on the row's one line.
    feed.reply(feedBody("0.1.0-beta.14", "New Year\nupdate."), 200);
    // A background check stores what it finds just as a manual one does.
    checks->checkForUpdates(UpdateTrigger::background, clock.wallNow());
    EXPECT_EQ(preferences.stringForKey(UpdateChecks::kLatestURLKey), siteLink("/products/tavrin"));
  }
  auto relaunched = make();
  // Starting restores the remembered update from preferences; no fetch is installed here, so the
  // state cannot come from a new check.
  relaunched->startUpdateChecks();
  EXPECT_EQ(relaunched->state(),
            UpdateState::available("0.1.0-beta.14", *platform::Url::parse(siteLink("/products/tavrin")),
                                   "New Year update."));

  // The remembered beta.14 is no longer newer than the running version. The state stays idle and
  // the three stored keys are removed together.
  auto updated = make(UpdateRunKind::normal, "0.1.0-beta.14");
  updated->startUpdateChecks();
  EXPECT_EQ(updated->state(), UpdateState::idle());
  EXPECT_FALSE(preferences.contains(UpdateChecks::kLatestVersionKey));
  EXPECT_FALSE(preferences.contains(UpdateChecks::kLatestURLKey));
  EXPECT_FALSE(preferences.contains(UpdateChecks::kLatestNotesKey));
}

TEST_F(UpdateChecksTest, RestoreForgetsWhatIsNoLongerSafe) {
  struct Case {
    const char* name;
    platform::Json version;
    platform::Json url;
  };
  // Each case breaks one thing: the version is below the running beta.13, does not parse or is not
  // text, or the link is not https or is missing.
  const Case cases[] = {
      {"older", "0.1.0-beta.12", siteLink("/p")},
      {"unparsable", "soon", siteLink("/p")},
      {"not text", 14, siteLink("/p")},
      {"plain http link", "0.2.0", "http://elsewhere.test/p"},
      {"no link", "0.2.0", nullptr},
  };
  for (const auto& c : cases) {
    // All three keys are written again for each case, because the restore before removed them.
    preferences.set(UpdateChecks::kLatestVersionKey, c.version);
    preferences.set(UpdateChecks::kLatestURLKey, c.url);
    // Valid notes must go as well; left behind, they could turn up beside a later update.
    preferences.set(UpdateChecks::kLatestNotesKey, "n");
    auto checks = make();
    checks->restoreUpdateState();
    EXPECT_EQ(checks->state(), UpdateState::idle()) << c.name;
    EXPECT_FALSE(preferences.contains(UpdateChecks::kLatestVersionKey)) << c.name;
    EXPECT_FALSE(preferences.contains(UpdateChecks::kLatestNotesKey)) << c.name;
  }
  // The site rule is not applied again: a remembered download link elsewhere stays.
  preferences.set(UpdateChecks::kLatestVersionKey, "0.2.0");
  preferences.set(UpdateChecks::kLatestURLKey, "https://cdn.elsewhere.test/a.dmg");
  auto checks = make();
  checks->restoreUpdateState();
  EXPECT_EQ(checks->state().link(), "https://cdn.elsewhere.test/a.dmg");
  // The last case of the table removed the notes, and a remembered update without notes is still
  // restored.
  EXPECT_EQ(checks->state().notes(), "");
}

TEST_F(UpdateChecksTest, DownloadOnlyOpensThePage) {
  auto checks = make();
  checks->setFetchOverride(feed.fetch());
  feed.reply(feedBody("0.1.0-beta.14"), 200);
  checks->updateButtonClicked();
  const UpdateState found = checks->state();
  // The first click found the update, so this one opens its page. The request count and the state
  // must stay as they were.
  checks->updateButtonClicked();
  EXPECT_EQ(openedLinks, std::vector<std::string>{siteLink("/products/tavrin")});
  EXPECT_EQ(feed.requests.size(), 1u);
  EXPECT_EQ(checks->state(), found);
  EXPECT_EQ(events.back().event, "open-download");
  EXPECT_EQ(events.back().field("latest"), "0.1.0-beta.14");

  // The menu with an update known opens About and starts nothing.
  checks->checkForUpdatesFromMenu();
  // The menu leads to the page that shows the update instead of opening the link itself.
  EXPECT_EQ(openedPages, std::vector<std::string>{"About"});
  EXPECT_EQ(feed.requests.size(), 1u);
}

TEST_F(UpdateChecksTest, PreviewLogsDownloadButOpensNothing) {
  auto checks = make(UpdateRunKind::preview);
  checks->setFetchOverride(feed.fetch());
  feed.reply(feedBody("0.1.0-beta.14"), 200);
  // Two clicks are needed: the first finds the update, the second asks for the download.
  checks->updateButtonClicked();
  checks->updateButtonClicked();
  // In a normal run the same two clicks open the link, so the run kind alone makes the difference.
  EXPECT_TRUE(openedLinks.empty());
  EXPECT_EQ(events.back().event, "open-download");
}

TEST_F(UpdateChecksTest, PreviewAndSelfTestsNeverReachTheNetwork) {
  // The counter belongs to the class, not to one client, so other tests may have raised it. It is
  // compared with its value at the start.
  const auto before = platform::HttpClient::transfersStarted();
  platform::HttpClient client(loop);
  auto checks = make(UpdateRunKind::preview);
  // Even a live fetch installed by mistake is not used in a preview run.
  checks->installLiveFetch(UpdateChecks::liveFetch(client));
  checks->startUpdateChecks();
  // Tries the start, a direct call, the menu and the button, since each could lead to a fetch.
  checks->checkForUpdates(UpdateTrigger::manual, clock.wallNow());
  checks->checkForUpdatesFromMenu();
  checks->updateButtonClicked();
  loop.drain();
  EXPECT_EQ(checks->state(), UpdateState::idle());
  // No stamp either: a check that did not run must not delay a real one.
  EXPECT_FALSE(checks->lastCheck());

  // A normal run without the composition root's live fetch sends nothing either.
  auto bare = make();
  // Without any fetch the check leaves the state idle and does not show a failure.
  bare->checkForUpdates(UpdateTrigger::manual, clock.wallNow());
  EXPECT_EQ(bare->state(), UpdateState::idle());
  EXPECT_EQ(platform::HttpClient::transfersStarted(), before);
}

TEST_F(UpdateChecksTest, UnknownVersionSkipsWithALogLine) {
  auto checks = make(UpdateRunKind::normal, std::nullopt);
  checks->setFetchOverride(feed.fetch());
  checks->checkForUpdates(UpdateTrigger::manual, clock.wallNow());
  EXPECT_EQ(feed.requests.size(), 0u);
  EXPECT_EQ(checks->state(), UpdateState::idle());
  // A manual check that cannot run leaves one log line to explain why nothing happened. Exactly
  // one is expected, and the test stops here if not, since the next lines index it.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].field("result"), "skipped");
  EXPECT_EQ(events[0].field("reason"), "no-version");
  // The override supplies the version that the bundle lacked.
  checks->setVersionOverride("0.1.0-beta.13");
  EXPECT_EQ(checks->currentVersion(), "0.1.0-beta.13");
}

TEST_F(UpdateChecksTest, ReplyAfterTheOwnerIsGoneIsDropped) {
  auto checks = make();
  feed.answerAtOnce = false;
  checks->setFetchOverride(feed.fetch());
  checks->updateButtonClicked();
  // Must hold before the owner goes, as the held completion is called further down.
  ASSERT_EQ(feed.held.size(), 1u);
  // The completion kept by the fake connection now outlives the object that asked.
  checks.reset();
  feed.reply(feedBody("0.1.0-beta.14"), 200);
  // The answer is a valid newer version, so a completion that still acted would store it and be
  // caught below.
  feed.held.front()(feed.data, feed.response);
  EXPECT_FALSE(preferences.contains(UpdateChecks::kLatestVersionKey));
}

TEST_F(UpdateChecksTest, SharedToggleHookIsUsedWhenGiven) {
  UpdateChecksHooks hooks;
  std::vector<std::string> toggled;
  // With this hook given, a toggle passes the key on and leaves the writing to the hook, which
  // here just records it. The preference therefore stays absent.
  hooks.toggleSetting = [&toggled](std::string_view key) { toggled.emplace_back(key); };
  hooks.log = [](DiagnosticLevel, std::string_view, std::string_view, const DiagnosticFields&) {};
  UpdateChecksOptions options;
  options.loop = &loop;
  UpdateChecks checks(preferences, hooks, options);
  checks.toggleCheckForUpdates();
  EXPECT_EQ(toggled, std::vector<std::string>{"checkForUpdates"});
  EXPECT_FALSE(preferences.contains(UpdateChecks::kEnabledKey));
}

TEST(UpdateRowTest, ShortVersionLine) {
  using platform::Json;
  // The bundle version goes in brackets when it is there.
  EXPECT_EQ(UpdateRow::shortVersionLine(Json{{"VemoVantleVersion", "0.1.0-beta.13"}, {"CFBundleVersion", "42"}}),
            "0.1.0-beta.13 (42)");
  // The second choice when the first version key is missing.
  EXPECT_EQ(UpdateRow::shortVersionLine(Json{{"CFBundleShortVersionString", "1.0"}}), "1.0");
  // A version that is not text gives "dev", and the bundle version is then left out too.
  EXPECT_EQ(UpdateRow::shortVersionLine(Json{{"VemoVantleVersion", 3}, {"CFBundleVersion", "42"}}), "dev");
  EXPECT_EQ(UpdateRow::shortVersionLine(Json::object()), "dev");
}

TEST(UpdateRowTest, AvailableWithoutNotesEndsAfterDownload) {
  // Empty notes must not leave a space at the end of the line.
  const auto state = UpdateState::available("0.1.0-beta.14", *platform::Url::parse("https://x.test/"), "");
  EXPECT_EQ(state.texts().line, "Tavrin 0.1.0-beta.14 is ready to download.");
}

}  // namespace
}  // namespace tavrin
