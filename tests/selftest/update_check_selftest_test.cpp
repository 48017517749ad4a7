/*
 * Runs the update-check self-test as a whole and through its parts: the list of named results and
 * the summary line made from it. A normal run must pass without starting a transfer, a run with
 * fixtures on a foreign domain must fail a known set of checks, and the summary must sort the
 * failures.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/net/http_client.h"
#include "selftest/update_check_selftest.h"

namespace tavrin {
namespace {

TEST(UpdateCheckSelftestTest, AllSeventeenPassWithoutAnyTransfer) {
  // Compared as a difference, since other tests in the same process may already have started
  // transfers.
  const auto before = platform::HttpClient::transfersStarted();
  std::ostringstream out;
  UpdateCheckSelftestOptions options;
  options.out = &out;
  EXPECT_TRUE(updateCheckSelftest(options));
  EXPECT_EQ(out.str(), "Update check selftest: 17/17 passed\n");
  EXPECT_EQ(platform::HttpClient::transfersStarted(), before);
}

TEST(UpdateCheckSelftestTest, FixturesOffTheSiteFailTheSiteChecks) {
  // Fixtures built for another maker's domain: every check that relies on the site rule fails.
  UpdateCheckSelftestOptions options;
  options.makerDomain = "elsewhere.test";
  const auto results = runUpdateChecks(options);
  ASSERT_EQ(results.size(), 17u);
  std::vector<std::string> failed;
  for (const auto& [name, passed] : results) {
    if (!passed) failed.push_back(name);
  }
  // Results keep the order in which the checks ran, while the summary below sorts the same eight
  // names; 17 - 8 gives its 9 passes.
  EXPECT_EQ(failed, (std::vector<std::string>{"feed_parses", "feed_drops_unsafe_links", "outcome_newer",
                                              "outcome_same_and_older", "outcome_windows_block",
                                              "outcome_platform_version", "outcome_fails_quietly",
                                              "request_plain_get"}));

  std::ostringstream out;
  options.out = &out;
  EXPECT_FALSE(updateCheckSelftest(options));
  EXPECT_EQ(out.str(),
            "Update check selftest: 9/17 passed; failed: feed_drops_unsafe_links, feed_parses, "
            "outcome_fails_quietly, outcome_newer, outcome_platform_version, outcome_same_and_older, "
            "outcome_windows_block, request_plain_get\n");
}

TEST(UpdateCheckSelftestTest, SummaryNamesFailuresInAscendingOrder) {
  UpdateCheckResults results;
  for (int i = 0; i < 15; ++i) results.push_back({"check_" + std::to_string(i), true});
  // Added in reverse name order, so the summary has to sort them.
  results.push_back({"semver_order", false});
  results.push_back({"once_a_day", false});
  EXPECT_EQ(updateCheckSummary(results), "Update check selftest: 15/17 passed; failed: once_a_day, semver_order");
}

}  // namespace
}  // namespace tavrin
