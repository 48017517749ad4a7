// The settings self-test's shortcut cases: the list predicates refuse a
// short or incomplete case list, the replay clock alone decides whether a
// hold is a tap, and only a refused event gives a refusal line.
#include <gtest/gtest.h>

#include "selftest/settings/settings_selftest_shortcut_cases.h"
#include "platform/keyboard/key_words.h"

namespace tavrin {
namespace {

namespace sc = selftest_shortcuts;

TEST(SettingsSelfTestShortcutCases, TheCleanSequenceVerdictNeedsTenCasesEachWithAGoodSequence) {
  auto cases = sc::matcherCases();
  ASSERT_EQ(cases.size(), 11u);
  EXPECT_TRUE(sc::everyCleanSequenceFiresOnce(cases));
  EXPECT_TRUE(sc::noNearMissFires(cases));

  auto nine = cases;
  nine.resize(9);
  EXPECT_FALSE(sc::everyCleanSequenceFiresOnce(nine));

  auto empty = cases;
  empty[3].good.clear();
  EXPECT_FALSE(sc::everyCleanSequenceFiresOnce(empty));

  // A near miss that is really the clean sequence is caught.
  auto firing = cases;
  firing[0].near.push_back(firing[0].good);
  EXPECT_FALSE(sc::noNearMissFires(firing));
}

TEST(SettingsSelfTestShortcutCases, TheStepDecidesWhetherAHoldIsATap) {
  const auto rightCommand = sc::tap(54);
  const std::vector<ShortcutEvent> tap = {sc::press(54), sc::release(54)};
  EXPECT_EQ(sc::fires(rightCommand, tap, 0.1), 1);
  EXPECT_EQ(sc::fires(rightCommand, tap, 1.0), 0);
  EXPECT_EQ(sc::fires(rightCommand, {sc::press(54), sc::release(54), sc::press(54), sc::release(54)}, 0.2), 2);
}

TEST(SettingsSelfTestShortcutCases, OnlyARefusedEventGivesALine) {
  EXPECT_EQ(sc::refusal(sc::down(0, 0)), platform::KeyWords::fromMacNotation(ShortcutSpec::typingReason));
  EXPECT_FALSE(sc::refusal(sc::down(49, sc::option)));  // captured
  EXPECT_FALSE(sc::refusal(sc::press(55)));             // waits for the release
  EXPECT_FALSE(sc::refusal(ShortcutEvent::otherEvent()));
}

TEST(SettingsSelfTestShortcutCases, SameSpecTellsSidesApart) {
  const auto right = sc::tap(54);
  auto left = right;
  left.side = KeySide::left;
  auto none = right;
  none.side.reset();
  EXPECT_TRUE(sc::sameSpec(right, right));
  EXPECT_FALSE(sc::sameSpec(right, left));
  EXPECT_FALSE(sc::sameSpec(right, none));
  EXPECT_TRUE(sc::sameSpec(none, none));
}

TEST(SettingsSelfTestShortcutCases, PressCarriesTheKeysFlagAndSideBit) {
  EXPECT_EQ(sc::press(54).flags, sc::command | 0x10u);
  EXPECT_EQ(sc::press(54, sc::shift | 0x2).flags, sc::shift | 0x2u | sc::command | 0x10u);
  EXPECT_EQ(sc::tap(61).side, KeySide::right);
  EXPECT_FALSE(sc::tap(63).side);
}

}  // namespace
}  // namespace tavrin
