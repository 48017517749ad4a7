/*
 * Checks when ShortcutMatcher fires for a tap or a key combination, by feeding it events with
 * explicit times and comparing what it returns. The replay tests count fires over event sequences,
 * while the step tests compare outcome, reason and relevance for each event. The matcher keeps the
 * armed press between calls, so the order of feeds matters and each scenario in the tap table
 * starts with a new matcher.
 */
#include "shortcut/shortcut_matcher.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sample_shortcuts.h"

namespace tavrin {
namespace {

using namespace samples;
using Outcome = ShortcutMatcher::Outcome;

TEST(ShortcutMatcherReplay, EveryCleanSequenceFiresOnceAndNoNearMissFires) {
  const auto cases = sampleCases();
  ASSERT_GE(cases.size(), 10u);
  for (const auto& sample : cases) {
    SCOPED_TRACE(sample.name);
    ASSERT_FALSE(sample.good.empty());
    EXPECT_EQ(fires(sample.spec, sample.good, 0.1), 1);
    for (std::size_t i = 0; i < sample.near.size(); ++i) {
      EXPECT_EQ(fires(sample.spec, sample.near[i], 0.1), 0) << "near miss " << i;
    }
  }
}

TEST(ShortcutMatcherReplay, HoldOverTheLimitIsNotATapAndTwoTapsFireTwice) {
  const auto spec = tap(54);
  EXPECT_EQ(fires(spec, {press(54), release(54)}, 1.0), 0);
  // The holds run from 5000.0 to 5000.2 and from 5000.4 to 5000.6, each 0.2 s, so the second tap
  // fires without a reset.
  EXPECT_EQ(fires(spec, {press(54), release(54), press(54), release(54)}, 0.2), 2);
  EXPECT_EQ(fires(spec, {press(54), release(54)}, 0.69), 1);
  // The limit itself is already too long: 0.69 s fires, 0.7 s does not.
  EXPECT_EQ(fires(spec, {press(54), release(54)}, 0.7), 0);
}

// The relevant field is separate from the outcome: a letter that spoils an armed tap gives a
// reject, yet is not relevant to the spec.
struct Step {
  ShortcutEvent event;
  double at;
  Outcome outcome;
  bool relevant;
};

// The caller owns the matcher, so it can look at the state left after the last step.
void replay(const ShortcutSpec& spec, const std::vector<Step>& steps, ShortcutMatcher& matcher) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    auto result = matcher.feed(steps[i].event, spec, steps[i].at);
    EXPECT_EQ(result.outcome, steps[i].outcome);
    EXPECT_EQ(result.relevant, steps[i].relevant);
  }
}

TEST(ShortcutMatcherTap, OutcomesAndReasonsStepByStep) {
  const auto spec = tap(54);
  struct Scenario {
    const char* what;
    std::vector<Step> steps;
  };
  // A spoiled tap reports its reason at the event that spoiled it, and the later release gives
  // none rather than a second reject.
  const std::vector<Scenario> scenarios = {
      {"clean tap", {{press(54), 10.0, Outcome::none(), true}, {release(54), 10.3, Outcome::fire(), true}}},
      {"held exactly the limit",
       {{press(54), 10.0, Outcome::none(), true}, {release(54), 10.7, Outcome::reject("held-too-long"), true}}},
      {"chord with left Command",
       {{press(55), 10.0, Outcome::none(), false},
        {press(54, kCommand | kLeftCommandBit), 10.1, Outcome::reject("modifier-chord"), true},
        {release(54, kCommand | kLeftCommandBit), 10.2, Outcome::none(), true}}},
      {"letter in between",
       {{press(54), 10.0, Outcome::none(), true},
        {down(0, kCommand | kRightCommandBit), 10.1, Outcome::reject("other-input"), false},
        {release(54), 10.2, Outcome::none(), true}}},
      {"mouse click in between",
       {{press(54), 10.0, Outcome::none(), true},
        {ShortcutEvent::otherEvent(), 10.1, Outcome::reject("other-input"), false},
        {release(54), 10.2, Outcome::none(), true}}},
      {"left Command tap is not ours",
       {{press(55), 10.0, Outcome::none(), false}, {release(55), 10.1, Outcome::none(), false}}},
      {"Esc while armed cancels the tap",
       {{press(54), 10.0, Outcome::none(), true},
        {down(53, kCommand | kRightCommandBit), 10.1, Outcome::reject("other-input"), false}}},
      {"release without press", {{release(54), 10.0, Outcome::none(), true}}},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.what);
    ShortcutMatcher matcher;
    replay(spec, scenario.steps, matcher);
    // Whether the tap fired, was rejected or never started, no press may stay armed at the end.
    EXPECT_FALSE(matcher.armed);
  }
}

TEST(ShortcutMatcherTap, RemembersHoldAndPressTime) {
  ShortcutMatcher matcher;
  const auto spec = tap(61);
  matcher.feed(press(61), spec, 20.0);
  EXPECT_TRUE(matcher.armed);
  EXPECT_DOUBLE_EQ(matcher.armedAt, 20.0);
  // The hold is 21.25 - 20.0 = 1.25 s, too long for a tap, yet it is still recorded. armedAt keeps
  // the press time after the release.
  matcher.feed(release(61), spec, 21.25);
  EXPECT_DOUBLE_EQ(matcher.lastHeld, 1.25);
  EXPECT_DOUBLE_EQ(matcher.armedAt, 20.0);
  // A reset between press and release leaves nothing to fire.
  matcher.feed(press(61), spec, 30.0);
  matcher.reset();
  EXPECT_EQ(matcher.feed(release(61), spec, 30.1).outcome, Outcome::none());
  // A NaN time can never make a tap.
  matcher.feed(press(61), spec, 40.0);
  // Comparisons with NaN are false, so the matcher has to fire on a hold proved short, not reject
  // on one proved long.
  EXPECT_EQ(matcher.feed(release(61), spec, std::nan("")).outcome, Outcome::reject("held-too-long"));
}

TEST(ShortcutMatcherTap, PermitsTapLooksAtOtherModifiersAndTheOtherSide) {
  struct Row {
    std::uint16_t keyCode;
    std::uint64_t flags;
    bool permitted;
  };
  // Fn and 0x10000 don't block a tap of 54, while another modifier or the left Command bit does.
  // Key 0 is not a modifier and gets no tap.
  const std::vector<Row> rows = {
      {54, kCommand | kRightCommandBit, true},
      {54, kCommand | kRightCommandBit | kLeftCommandBit, false},
      {54, kCommand | kRightCommandBit | kShift, false},
      {54, kCommand | kRightCommandBit | kFn | 0x10000, true},
      {63, kFn, true},
      {63, kFn | kCommand, false},
      {60, kShift | 0x4 | 0x2, false},
      {0, kCommand, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.keyCode);
    // Built by hand because ShortcutSpec::tap returns nothing for key 0. The stored modifiers are
    // 0, so the answer has to come from the key code.
    ShortcutSpec spec{ShortcutSpec::Kind::modifierTap, row.keyCode, 0, std::nullopt};
    EXPECT_EQ(ShortcutMatcher::permitsTap(spec, row.flags), row.permitted);
  }
}

TEST(ShortcutMatcherCombo, FiresOnExactModifiersAndCountsRepeatsAsRelevant) {
  const auto spec = comboSpec(40, kCommand | kOption);
  ShortcutMatcher matcher;
  // Side bits are ignored, but a missing Option is a mismatch. The repeat doesn't fire and is
  // still relevant; another key or a modifier press gives none and is not.
  replay(spec,
         {{down(40, kCommand | kOption | 0x8 | 0x20), 1.0, Outcome::fire(), true},
          {down(40, kCommand), 1.1, Outcome::reject("modifier-mismatch"), true},
          {down(40, kCommand | kOption, true), 1.2, Outcome::none(), true},
          {down(41, kCommand | kOption), 1.3, Outcome::none(), false},
          {press(55), 1.4, Outcome::none(), false}},
         matcher);
}

}  // namespace
}  // namespace tavrin
