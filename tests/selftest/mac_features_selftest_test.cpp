/*
 * Tests the macOS features self-test and the shortcut and media checks by breaking what they rely
 * on. The first group gives run() bad rule text or a folder that does not exist, then reads the
 * error line and the JSON report to see which sections were reached and how the indicator checks
 * are merged in. The second group calls single checks with wrong presets, tap rules or players,
 * and expects each to refuse them.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "media/native_media_request.h"
#include "platform/json.h"
#include "selftest/mac_features_selftest.h"
#include "selftest/scripted_script_executor.h"
#include "selftest/shortcut_media_checks.h"
#include "shortcut/shortcut_spec.h"
#include "../support/temp_dir.h"

namespace tavrin {
namespace {

using testing::TempDir;

struct MacSelftestRun {
  bool passed = false;
  std::vector<std::string> lines;
  platform::Json report;
};

// Splits the output into lines and parses the last one as the report. With no output the report
// stays null.
MacSelftestRun runSelftest(MacFeaturesSelftest::Options options) {
  std::ostringstream out;
  MacSelftestRun run;
  run.passed = MacFeaturesSelftest::run(out, options);
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  if (!run.lines.empty()) run.report = platform::Json::parse(run.lines.back());
  return run;
}

// Keeps the indicator out of the report, so the tests can count exactly what the other sections
// add.
std::map<std::string, bool> noIndicatorChecks() { return {}; }

// The full run with every check true is the command-line self-test in CI.
TEST(MacFeaturesSelftestTest, RulesThatDoNotParseEndTheSectionsBeforeAnyFolder) {
  TempDir root;
  MacSelftestRun run = runSelftest({.temporaryRoot = root.path(), .ruleText = "no tab here", .indicatorChecks = noIndicatorChecks});
  // The error line and then the report. Asserted because the lines are read by index.
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_TRUE(run.lines[0].starts_with("FEATURE TEST ERROR: Use one source, a Tab"));
  EXPECT_FALSE(run.passed);
  // Compares the whole object: no check from any section may have been recorded before the rules
  // failed to parse.
  EXPECT_EQ(run.report["checks"], (platform::Json{{"unexpected_error", false}}));
  EXPECT_FALSE(run.report["passed"].get<bool>());
  // The root is still empty, so the run ended before it made its own folder.
  EXPECT_TRUE(std::filesystem::is_empty(root.path()));
}

TEST(MacFeaturesSelftestTest, AFolderThatCannotBeMadeKeepsOnlyTheInMemoryChecks) {
  TempDir root;
  // The parent folder itself is missing, so the self-test cannot make its folder inside it. No
  // rule text is given, so the rule checks run as usual.
  MacSelftestRun run = runSelftest({.temporaryRoot = root / "absent", .indicatorChecks = noIndicatorChecks});
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_TRUE(run.lines[0].starts_with("FEATURE TEST ERROR: "));
  const platform::Json& checks = run.report["checks"];
  EXPECT_EQ(checks.size(), 15u);  // ten rule checks, four history checks, the error
  EXPECT_TRUE(checks["literal_version_rejected"].get<bool>());
  EXPECT_TRUE(checks["history_unknown_version_rejected"].get<bool>());
  EXPECT_FALSE(checks["unexpected_error"].get<bool>());
  // Checks that need files on disk are left out of the report, not recorded as false.
  EXPECT_FALSE(checks.contains("private_atomic_history_roundtrip"));
  EXPECT_FALSE(checks.contains("corrections_store_empty_at_first"));
}

TEST(MacFeaturesSelftestTest, AnIndicatorCheckWinsAClashAndOneFalseFailsTheRun) {
  TempDir root;
  // The rule fixture fails at once: the report holds the error and the indicator checks.
  MacSelftestRun run = runSelftest({.temporaryRoot = root.path(), .ruleText = "no tab here", .indicatorChecks = [] {
                                   return std::map<std::string, bool>{{"unexpected_error", true}, {"extra_check", true}};
                                 }});
  // The run records this name as false and the indicator map gives true; the map's value is the
  // one kept.
  EXPECT_TRUE(run.report["checks"]["unexpected_error"].get<bool>());
  EXPECT_TRUE(run.passed);
  // Fixes the closing text of the report, including the order of its keys, for whoever reads the
  // line as text.
  EXPECT_TRUE(run.lines[1].ends_with("},\"microphoneOpened\":false,\"passed\":true,\"realMediaTouched\":false}"));

  run = runSelftest({.temporaryRoot = root.path(), .ruleText = "no tab here", .indicatorChecks = [] {
                       return std::map<std::string, bool>{{"unexpected_error", true}, {"extra_check", false}};
                     }});
  EXPECT_FALSE(run.passed);
  EXPECT_FALSE(run.report["passed"].get<bool>());
  // The clashing name is stored once, so two names remain: unexpected_error and extra_check.
  EXPECT_EQ(run.report["checks"].size(), 2u);
}

// The three property checks fail when the property they stand for is broken.
TEST(ShortcutMediaChecksTest, DefaultIdentityFailsForAnotherDefaultOrFirstPreset) {
  const ShortcutSpec resolved = ShortcutSpec::resolve(std::nullopt, std::nullopt).spec;
  EXPECT_TRUE(ShortcutMediaChecks::defaultIdentity(resolved, PrimaryShortcut::allCases[0]));
  // The key and the preset agree with each other here, and the check still fails: they have to be
  // the default, not just a matching pair.
  EXPECT_FALSE(ShortcutMediaChecks::defaultIdentity(ShortcutSpec::rightOption, PrimaryShortcut::rightOption));
  EXPECT_FALSE(ShortcutMediaChecks::defaultIdentity(resolved, PrimaryShortcut::rightControl));
  // Changes only the side and keeps the rest of the default, to show that the side is compared as
  // well.
  ShortcutSpec leftSide = resolved;
  leftSide.side = KeySide::left;
  EXPECT_FALSE(ShortcutMediaChecks::defaultIdentity(leftSide, PrimaryShortcut::allCases[0]));
}

TEST(ShortcutMediaChecksTest, ChordRuleFailsWhenATapRuleLetsAChordThroughOrRefusesTheOwnKey) {
  auto real = [](PrimaryShortcut preset, std::uint64_t flags) { return preset.permitsTap(flags); };
  EXPECT_TRUE(ShortcutMediaChecks::rejectsOtherModifierChords(real));
  // A rule that permits everything lets chords through, and the next one, which permits nothing,
  // refuses even the preset's own key. The check must fail for both.
  EXPECT_FALSE(ShortcutMediaChecks::rejectsOtherModifierChords([](PrimaryShortcut, std::uint64_t) { return true; }));
  EXPECT_FALSE(ShortcutMediaChecks::rejectsOtherModifierChords([](PrimaryShortcut, std::uint64_t) { return false; }));
  // Shift slips through for one preset only.
  EXPECT_FALSE(ShortcutMediaChecks::rejectsOtherModifierChords([&](PrimaryShortcut preset, std::uint64_t flags) {
    // Removes the Shift bit before the real rule sees it, so a chord with Shift looks like a plain
    // tap. The other presets keep the real rule, so the check has to try each preset.
    if (preset == PrimaryShortcut::rightControl) flags &= ~platform::ModifierFlag::shift;
    return real(preset, flags);
  }));
}

TEST(ShortcutMediaChecksTest, HelperCheckFailsWhenThePlayerLookupFindsARunningPermittedPlayer) {
  ScriptedScriptExecutor missing;
  ScriptedScriptExecutor denied;
  ScriptedScriptExecutor available;
  // Sets up every player the media request knows. The missing executor is left untouched and so
  // has no players, the denied one has them with automation refused, and the available one has
  // them with default settings.
  for (const std::string& bundle : NativeMediaRequest::nativeBundles()) {
    denied.setApplication(bundle, {.automation = -1743});
    available.setApplication(bundle, {});
  }
  EXPECT_TRUE(ShortcutMediaChecks::helperRefusesUnavailablePlayers({&missing, &denied}));
  EXPECT_FALSE(ShortcutMediaChecks::helperRefusesUnavailablePlayers({&available}));
  // One executor with a usable player is enough to fail the check, even next to one that has none.
  EXPECT_FALSE(ShortcutMediaChecks::helperRefusesUnavailablePlayers({&missing, &available}));
  // An empty list fails, so the check cannot pass without having tried an executor.
  EXPECT_FALSE(ShortcutMediaChecks::helperRefusesUnavailablePlayers({}));
}

}  // namespace
}  // namespace tavrin
