/*
 * Checks when the support prompt falls due and how start and each recorded answer change the
 * stored dates. The policy works on a Preferences store in a temporary folder, so state passes
 * between calls through that store. Times are handed in as epoch seconds built from T, which keeps
 * the results independent of the real clock.
 */
#include <gtest/gtest.h>

#include <limits>

#include "support/support_prompt_policy.h"
#include "support/temp_dir.h"
#include "support_clock.h"

namespace tavrin {
namespace {

using platform::Json;
using Action = SupportPromptPolicy::Action;

TEST(SupportPromptPolicy, DueTableFromStoredKeys) {
  struct Case {
    const char* name;
    Json stored;
    double now;
    bool due;
  };
  // The ask is due from the stored second onward, so T itself counts while T + 1 does not. A value
  // that is not a number is treated as if the key were absent, and an absent date is never due.
  const Case cases[] = {
      {"nothing stored", Json::object(), T, false},
      {"before the next ask", {{"supportNextAsk", T + 1}}, T, false},
      {"at the next ask", {{"supportNextAsk", T}}, T, true},
      {"after the next ask", {{"supportNextAsk", T - 5}}, T, true},
      {"integer date", {{"supportNextAsk", static_cast<std::int64_t>(T)}}, T, true},
      {"never wins", {{"supportNextAsk", T - 5}, {"supportNeverAsk", true}}, T, false},
      {"text date is absent", {{"supportNextAsk", "junk"}}, T, false},
      {"Boolean date is absent", {{"supportNextAsk", true}}, T, false},
      {"object date is absent", {{"supportNextAsk", Json::object()}}, T, false},
  };
  for (const auto& c : cases) {
    // A fresh folder per case keeps one case's keys from leaking into the next.
    testing::TempDir folder;
    platform::Preferences store("support.test", folder.path());
    for (auto it = c.stored.begin(); it != c.stored.end(); ++it) store.set(it.key(), it.value());
    EXPECT_EQ(SupportPromptPolicy(store).isDue(c.now), c.due) << c.name;
  }
}

TEST(SupportPromptPolicy, StartAndRecordMoveTheNextAsk) {
  testing::TempDir folder;
  platform::Preferences store("support.test", folder.path());
  SupportPromptPolicy policy(store);
  policy.start(T);
  EXPECT_EQ(policy.firstRun(), T);
  // 604,800 is 7 x 86,400, so the first ask comes seven days after the first start.
  EXPECT_EQ(policy.nextAsk(), T + 604'800);
  policy.start(T + 100);  // a second launch changes nothing
  EXPECT_EQ(policy.firstRun(), T);
  EXPECT_EQ(policy.nextAsk(), T + 604'800);
  EXPECT_FALSE(policy.isDue(T + 6 * 86'400));
  EXPECT_TRUE(policy.isDue(T + 7 * 86'400));

  struct Step {
    Action action;
    double now;
    std::optional<double> next;
    bool never;
  };
  // The steps share one policy and must run in this order. Support moves the ask by 7,776,000
  // seconds, which is 90 days. Never leaves the date alone, so the third step expects the T + 20
  // based date from the second.
  for (const Step& s : {Step{Action::done, T + 10, T + 10 + 604'800, false},
                        Step{Action::support, T + 20, T + 20 + 7'776'000, false},
                        Step{Action::never, T + 30, T + 20 + 7'776'000, true}}) {
    policy.record(s.action, s.now);
    EXPECT_EQ(policy.lastAction(), SupportPromptPolicy::rawValue(s.action));
    EXPECT_EQ(policy.nextAsk(), s.next) << SupportPromptPolicy::rawValue(s.action);
    EXPECT_EQ(policy.neverAsk(), s.never);
  }
  // This time is far past the stored ask, so the never flag alone holds the prompt back.
  EXPECT_FALSE(policy.isDue(T + 1e9));
}

TEST(SupportPromptPolicy, JunkDatesAreReplacedAtStart) {
  testing::TempDir folder;
  platform::Preferences store("support.test", folder.path());
  store.set("supportFirstRun", "1970");
  store.set("supportNextAsk", "soon");
  SupportPromptPolicy policy(store);
  // Text under the date key does not make the prompt due, even before start replaces it.
  EXPECT_FALSE(policy.isDue(T));
  policy.start(T);
  EXPECT_EQ(policy.firstRun(), T);
  EXPECT_EQ(policy.nextAsk(), T + 604'800);
}

TEST(SupportPromptPolicy, ActionsFromRawTexts) {
  EXPECT_EQ(SupportPromptPolicy::actionFromRaw("done"), Action::done);
  EXPECT_EQ(SupportPromptPolicy::actionFromRaw("never"), Action::never);
  EXPECT_EQ(SupportPromptPolicy::actionFromRaw("support"), Action::support);
  // Matching is case-sensitive, and unknown text gives no action rather than a default.
  EXPECT_EQ(SupportPromptPolicy::actionFromRaw("Done"), std::nullopt);
  EXPECT_EQ(SupportPromptPolicy::actionFromRaw(""), std::nullopt);
}

}  // namespace
}  // namespace tavrin
