/*
 * Covers how the text rules reach a request and what is noted once a result returns. Switches, the
 * target application and stored corrections decide the fields added to the request; the result's
 * rule counts are then logged and matching corrections marked as used. The last fixture tests the
 * stored switches, including the vocabulary switch, which depends on the saved rules.
 */
#include "text/text_rules.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "platform/json.h"
#include "platform/preferences.h"
#include "support/temp_dir.h"
#include "text/correction_store.h"
#include "text/text_rule_settings.h"
#include "text_test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using platform::Json;
using tavrin::testing::CapturedLog;
using tavrin::testing::TempDir;

TEST(CodeAppTest, TableIdsAndJetBrainsPrefixOnly) {
  EXPECT_EQ(codeAppBundleIDs().size(), 19u);
  for (const std::string& id : codeAppBundleIDs()) {
    EXPECT_TRUE(isCodeApp(id)) << id;
    // Ids are compared with their exact case, so the upper-case form must not match. The cast to
    // unsigned char is required because toupper is undefined for negative values other than EOF.
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper != id) {
      EXPECT_FALSE(isCodeApp(upper)) << upper;
    }
  }
  // The prefix includes its final dot: com.jetbrains. matches with nothing after it, while
  // com.jetbrains does not.
  for (const char* id : {"com.jetbrains.intellij", "com.jetbrains.pycharm.ce", "com.jetbrains."}) {
    EXPECT_TRUE(isCodeApp(std::string(id))) << id;
  }
  for (const char* id : {"com.jetbrains", "COM.JETBRAINS.goland", "com.apple.Notes", "", "com.microsoft.vscode"}) {
    EXPECT_FALSE(isCodeApp(std::string(id))) << id;
  }
  EXPECT_FALSE(isCodeApp(std::nullopt));
}

// Each test gets its own folder, and data must stay declared before corrections because the path
// is built from it.
class TextRuleFieldsTest : public ::testing::Test {
 protected:
  // The object starts with an id, as a field that is already there, and the id is removed
  // afterwards. What remains is exactly what addTextRuleFields added. The request is taken by
  // value so that the corrections path can be filled in here.
  Json request(const TextRuleSwitches& switches, TextRuleRequest take) {
    take.correctionsURL = corrections;
    Json object{{"id", "X"}};
    addTextRuleFields(object, switches, take);
    object.erase("id");
    return object;
  }
  TempDir data;
  fs::path corrections = correctionsURL(data.path());
};

TEST_F(TextRuleFieldsTest, FieldsFollowSwitchesAndTarget) {
  struct Case {
    const char* name;
    TextRuleSwitches switches;
    std::optional<std::string> target;
    Json expected;
  };
  // The switches are listed as numbers, fillers, symbols everywhere. A switch that is off adds no
  // field at all, not a false one. A code app gets symbols even with its switch off, and code_app
  // in addition; a missing target is handled like an ordinary application.
  const std::vector<Case> cases{
      {"all off", {}, "com.apple.Notes", Json::object()},
      {"code app", {}, "com.microsoft.VSCode", Json{{"symbols", true}, {"code_app", true}}},
      {"symbols everywhere", {false, false, true}, "com.apple.Notes", Json{{"symbols", true}}},
      {"numbers and fillers", {true, true, false}, std::nullopt, Json{{"numbers", true}, {"fillers", true}}},
      {"jetbrains", {true, false, true}, "com.jetbrains.rider",
       Json{{"numbers", true}, {"symbols", true}, {"code_app", true}}},
  };
  for (const Case& c : cases) {
    TextRuleRequest take;
    take.targetBundleID = c.target;
    EXPECT_EQ(request(c.switches, take), c.expected) << c.name;
  }
}

TEST_F(TextRuleFieldsTest, CalibrationAndSelfTestAddNothing) {
  // A stored correction makes the test stricter: without one, the corrections field would be
  // absent anyway and its suppression would go untested.
  CorrectionStore(corrections).add("cloud", "Claude", 1.0);
  const TextRuleSwitches all{true, true, true};
  TextRuleRequest take;
  take.targetBundleID = "com.apple.Terminal";
  take.calibrationActive = true;
  EXPECT_EQ(request(all, take), Json::object());
  take.calibrationActive = false;
  take.testing = true;
  EXPECT_EQ(request(all, take), Json::object());
}

TEST_F(TextRuleFieldsTest, CorrectionsRideAlongNewestFirst) {
  CorrectionStore store(corrections);
  ASSERT_TRUE(store.add("cloud", "Claude", 1.0));
  ASSERT_TRUE(store.add("docker file", "Dockerfile", 2.0));
  // Corrections do not depend on the switches, which are all off here. The one added at 2.0 comes
  // before the one added at 1.0.
  const Json fields = request({}, {});
  ASSERT_TRUE(fields.contains("corrections"));
  EXPECT_EQ(fields["corrections"],
            (Json{Json{{"wrong", "docker file"}, {"right", "Dockerfile"}, {"count", 0}},
                  Json{{"wrong", "cloud"}, {"right", "Claude"}, {"count", 0}}}));
}

TEST_F(TextRuleFieldsTest, NoteLogsCountsAndRecordsUses) {
  CapturedLog captured;
  CorrectionStore store(corrections);
  ASSERT_TRUE(store.add("cloud", "Claude", 1.0));
  ASSERT_TRUE(store.add("kube", "Kubernetes", 1.0));

  // The correction for cloud is found in the raw text despite the capital and the comma after it.
  // The fractional count 2.9 is cut to 2 in the log, not rounded to 3.
  const Json result{{"raw_text", "I said Cloud, ok"},
                    {"rules", Json{{"numbers", 1}, {"fillers", 0}, {"corrections", 2.9}}}};
  EXPECT_TRUE(noteTextRules(result, corrections, captured.log(), 50.0));
  const auto list = store.list();
  for (const auto& entry : list) {
    // Only the correction found in the text gains a use and the new time 50.0; the other keeps the
    // time at which it was added.
    EXPECT_EQ(entry.count, entry.wrong == "cloud" ? 1 : 0) << entry.wrong;
    EXPECT_EQ(entry.lastUsed, entry.wrong == "cloud" ? 50.0 : 1.0);
  }

  // A negative or non-numeric count is logged as 0. Symbols appear in the log line only when the
  // result carries them, and with no corrections applied the call returns false, even though three
  // symbols were.
  const Json withSymbols{{"rules", Json{{"numbers", -4}, {"fillers", "x"}, {"corrections", 0}, {"symbols", 3}}}};
  EXPECT_FALSE(noteTextRules(withSymbols, corrections, captured.log(), 60.0));
  EXPECT_FALSE(noteTextRules(Json{{"text", "no rules"}}, corrections, captured.log(), 60.0));
  const std::string log = captured.text();
  EXPECT_NE(log.find("rules applied numbers=1 fillers=0 corrections=2\n"), std::string::npos);
  EXPECT_NE(log.find("rules applied numbers=0 fillers=0 corrections=0 symbols=3\n"), std::string::npos);
  // Only counts may reach the log; neither the raw text nor the final text may appear in it.
  EXPECT_EQ(log.find("I said"), std::string::npos);
  EXPECT_EQ(log.find("no rules"), std::string::npos);
}

// Members are built in this order, and later ones use earlier ones: preferences and vocabulary
// need the folder, and settings holds on to preferences and the log.
class TextRuleSettingsTest : public ::testing::Test {
 protected:
  TempDir folder;
  CapturedLog captured;
  platform::Preferences preferences{"com.tavrin.text-tests", folder.path()};
  TextRuleSettings settings{preferences, captured.log()};
  VocabularyStore vocabulary{replacementURL(folder.path()), captured.log()};
};

TEST_F(TextRuleSettingsTest, SwitchesReadAbsentAsOffAndToggleWithALogLine) {
  EXPECT_FALSE(settings.textRulesEnabled());
  EXPECT_FALSE(settings.historyEnabled());
  const TextRuleSwitches off = settings.switches();
  EXPECT_FALSE(off.numbersAsDigits || off.removeFillers || off.spokenSymbolsEverywhere);

  // Toggle returns the new value, so the first call on an absent key gives true and a second call
  // on the same key gives false.
  EXPECT_TRUE(settings.toggle(TextRuleSettings::numbersAsDigitsKey));
  EXPECT_TRUE(settings.toggle(TextRuleSettings::removeFillersKey));
  EXPECT_TRUE(settings.switches().numbersAsDigits);
  EXPECT_TRUE(settings.switches().removeFillers);
  EXPECT_FALSE(settings.toggle(TextRuleSettings::numbersAsDigitsKey));
  // The key is spelled out instead of taken from the constant, so a changed key name, which would
  // orphan stored choices, fails here.
  EXPECT_EQ(preferences.storedBool("numbersAsDigits"), false);
  EXPECT_NE(captured.text().find("settings change key=removeFillers value=true"), std::string::npos);
}

TEST_F(TextRuleSettingsTest, VocabularySwitchNeedsARuleToTurnOn) {
  // With no vocabulary file saved yet, the switch stays off and a refusal is returned. A saved but
  // empty list is refused as well, with its own message.
  auto refused = settings.toggleTextRules(vocabulary, false);
  EXPECT_FALSE(refused.value);
  EXPECT_TRUE(refused.refusal.has_value());
  ASSERT_TRUE(vocabulary.save({}));
  refused = settings.toggleTextRules(vocabulary, false);
  EXPECT_EQ(refused.refusal, std::string(VocabularyStore::emptyMessage));
  EXPECT_FALSE(settings.textRulesEnabled());
  EXPECT_NE(captured.text().find("settings vocabulary-empty error="), std::string::npos);

  ASSERT_TRUE(vocabulary.save({{"a", "b"}}));
  EXPECT_TRUE(settings.toggleTextRules(vocabulary, false).value);
  EXPECT_TRUE(settings.textRulesEnabled());

  // Turning off works even when the document has become unreadable.
  tavrin::testing::writeFile(vocabulary.file(), "garbage");
  // Turning off needs no rules, so a damaged file cannot leave the switch stuck on.
  const auto off = settings.toggleTextRules(vocabulary, false);
  EXPECT_FALSE(off.value);
  EXPECT_FALSE(off.refusal);
}

TEST_F(TextRuleSettingsTest, PreviewTurnsOnWithoutRules) {
  // The second argument lifts the need for a rule: no vocabulary file exists here, yet the switch
  // turns on.
  EXPECT_TRUE(settings.toggleTextRules(vocabulary, true).value);
}

}  // namespace
}  // namespace tavrin
