/*
 * Checks which kinds of run give the update checks a timer and a live fetch, and how the selftest
 * row reports its result. Each fixture test builds an UpdateWiring from inputs(), starts or
 * triggers a check, and reads back the checks' state, the loop's timers or the pages opened.
 * HttpClient's static transfer counter is the evidence of traffic, so tests compare it before and
 * after instead of expecting zero. The selftest test needs no fixture: it runs the row through
 * dispatch, then again with a setting that must fail.
 */
#include <gtest/gtest.h>

#include "cli/dispatch.h"
#include "app/update_wiring.h"
#include "foundation/diagnostics_log.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "selftest/update_check_selftest.h"
#include "support/temp_dir.h"
#include "update/update_feed.h"

namespace tavrin {
namespace {

class UpdateWiringTest : public ::testing::Test {
 protected:
  // The inputs point at the fixture's loop, log and page list, so a wiring built from them must be
  // gone before the fixture is.
  UpdateWiringInputs inputs(UpdateRunKind runKind, std::optional<std::string> version) {
    UpdateWiringInputs in{platform::Preferences("test.wiring", temp.path())};
    in.loop = &loop;
    in.log = &log;
    in.isTakeActive = [] { return false; };
    in.bundleVersion = std::move(version);
    in.runKind = runKind;
    in.openSettingsOnPage = [this](std::string_view page) { pages.emplace_back(page); };
    return in;
  }

  // Declaration order matters: the loop takes the clock's address and the log a folder inside
  // temp, so both must be constructed first.
  platform::ManualClock clock;
  platform::RunLoop loop{&clock};
  testing::TempDir temp;
  DiagnosticsLog log{temp.path() / "logs", false};
  std::vector<std::string> pages;
};

TEST_F(UpdateWiringTest, PreviewGetsNoLiveFetchAndNoTimer) {
  const auto before = platform::HttpClient::transfersStarted();
  UpdateWiring wiring(inputs(UpdateRunKind::preview, "0.1.0-beta.13"));
  wiring.startUpdateChecks();
  EXPECT_FALSE(wiring.checks().hasTimer());
  wiring.checkForUpdatesFromMenu();
  EXPECT_EQ(pages, std::vector<std::string>{"About"});
  EXPECT_EQ(wiring.checks().state(), UpdateState::idle());
  // Runs whatever the two calls may have queued, so that a fetch put on the loop would show in the
  // count below.
  loop.drain();
  EXPECT_EQ(platform::HttpClient::transfersStarted(), before);
}

TEST_F(UpdateWiringTest, NormalRunSchedulesTheHourlyTimerWhenTheVersionIsKnown) {
  UpdateWiring dev(inputs(UpdateRunKind::normal, std::nullopt));
  dev.startUpdateChecks();
  EXPECT_FALSE(dev.checks().hasTimer());

  UpdateWiring known(inputs(UpdateRunKind::normal, "0.1.0-beta.13"));
  known.startUpdateChecks();
  EXPECT_TRUE(known.checks().hasTimer());
  // `dev` is still alive on the same loop, so one pending timer also shows that it added none.
  EXPECT_EQ(loop.pendingTimerCount(), 1u);
}

TEST_F(UpdateWiringTest, NormalRunInstallsTheLiveFetch) {
  const auto before = platform::HttpClient::transfersStarted();
  UpdateWiring wiring(inputs(UpdateRunKind::normal, "0.1.0-beta.13"));
  // The site goes to a closed loopback port: no name lookup, no traffic out.
  wiring.client().installTestRoute({{std::string(UpdateFeed::siteDomain()) + ":443:127.0.0.1:9"}, std::nullopt});
  wiring.checks().checkForUpdates(UpdateTrigger::manual, clock.wallNow());
  EXPECT_EQ(wiring.checks().state(), UpdateState::checking());
  // The limit of 20 keeps a check that never settles from hanging the test.
  loop.runUntil([&wiring] { return !wiring.checks().state().is(UpdateState::Kind::checking); }, 20);
  EXPECT_EQ(wiring.checks().state(), UpdateState::failed());
  EXPECT_EQ(platform::HttpClient::transfersStarted(), before + 1);
}

TEST(UpdateCheckSelftestRowTest, DispatchRunsItAndAFailureExitsOne) {
  const auto before = platform::HttpClient::transfersStarted();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(cli::dispatch({"tavrin", "--update-check-selftest"}, cli::earlyRows()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Update check selftest: 17/17 passed\n");

  std::ostringstream out;
  UpdateCheckSelftestOptions options;
  options.out = &out;
  // A maker domain that does not match makes the selftest fail without any transfer, which
  // exercises the exit code 1.
  options.makerDomain = "elsewhere.test";
  const cli::RowAction row = cli::selftestRow([&options] { return updateCheckSelftest(options); });
  EXPECT_EQ(row({"tavrin", "--update-check-selftest"}, 1), 1);
  EXPECT_NE(out.str().find("; failed: "), std::string::npos);
  EXPECT_EQ(platform::HttpClient::transfersStarted(), before);
}

}  // namespace
}  // namespace tavrin
