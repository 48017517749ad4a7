/*
 * Answers questions about the installed engine: its edition, speech profile, punctuation setting
 * and the line that describes the model. The answers come from engine.json, the stored
 * preferences, the paths' settings and the command line. They are worked out on each call, so a
 * change to the file or a preference shows without building a new EngineFacts. Missing or wrongly
 * typed input falls back to a default instead of failing.
 */
#include "models/engine_facts.h"

#include <gtest/gtest.h>

#include "models_fixture.h"

namespace tavrin {
namespace {

using testing::ModelsFixture;

TEST(EngineFactsTest, EditionComesFromTheBackendAndAnythingElseIsPro) {
  struct Case {
    std::optional<std::string> document;  // none: no file
    bool lite;
  };
  // Lite needs a JSON object whose "backend" is exactly this string. An array holding the name,
  // other capitals, a number or a missing key all fall back to Pro.
  const Case cases[] = {
      {std::nullopt, false},
      {"not json", false},
      {"[\"roveri-duzi\"]", false},
      {"{\"backend\": \"roveri-duzi\"}", true},
      {"{\"backend\": \"Roveri-Duzi\"}", false},
      {"{\"backend\": 3}", false},
      {"{\"languages\": [\"ta\"]}", false},
      {"{\"backend\": \"flex\"}", false},
  };
  for (const auto& c : cases) {
    // A new fixture for each row, so the row without a document really finds no file.
    ModelsFixture f;
    if (c.document) f.writeEngine(*c.document);
    const auto paths = f.paths();
    EngineFacts facts(paths, f.preferences, {});
    EXPECT_EQ(facts.isLite(), c.lite) << c.document.value_or("(none)");
    EXPECT_EQ(facts.installedEdition(), c.lite ? "lite" : "pro");
    EXPECT_EQ(facts.editionName(), c.lite ? "Tavrin Lite" : "Tavrin Pro");
  }
  EXPECT_EQ(EngineFacts::editionTitle(""), "Tavrin Pro");
  EXPECT_EQ(EngineFacts::editionLine("lite"), "Small and fast. One small pack for each language you add.");
  EXPECT_EQ(EngineFacts::editionLine("pro"), "Most accurate. All six languages come in one pack.");
}

TEST(EngineFactsTest, ProfileHonoursTheStoredChoiceOnlyWithLegacyProfiles) {
  struct Case {
    std::optional<std::string> legacy;  // SUPPORTS_LEGACY_PROFILES; none: the packaged default
    std::optional<platform::Json> stored;
    std::string profile;
    bool indic;
  };
  // The stored profile counts only when the setting is exactly "true" and the profile is a known
  // one. So "TRUE" with turbo still gives flex-mixed, as do an unknown name and a number. The last
  // column follows the resulting profile, not the stored one: it is false just for large-v3 and
  // turbo.
  const Case cases[] = {
      {std::nullopt, platform::Json("turbo"), "flex-mixed", true},
      {"true", platform::Json("large-v3"), "large-v3", false},
      {"true", platform::Json("turbo"), "turbo", false},
      {"true", platform::Json("core-native"), "core-native", true},
      {"true", platform::Json("whisper-tiny"), "flex-mixed", true},
      {"true", std::nullopt, "flex-mixed", true},
      {"true", platform::Json(7), "flex-mixed", true},
      {"TRUE", platform::Json("turbo"), "flex-mixed", true},
  };
  for (const auto& c : cases) {
    ModelsFixture f;
    std::map<std::string, std::string> extra;
    // Left out when the row has none, so the packaged default decides rather than an empty value.
    if (c.legacy) extra["SUPPORTS_LEGACY_PROFILES"] = *c.legacy;
    if (c.stored) f.preferences.set("asrProfile", *c.stored);
    const auto paths = f.paths(extra);
    EngineFacts facts(paths, f.preferences, {});
    EXPECT_EQ(facts.asrProfile(), c.profile) << c.legacy.value_or("-") << " " << (c.stored ? c.stored->dump() : "-");
    EXPECT_EQ(facts.isIndic(), c.indic);
  }
}

TEST(EngineFactsTest, ModelLineNamesTheEditionProfileAndLimit) {
  ModelsFixture f;
  const auto paths = f.paths({{"SUPPORTS_LEGACY_PROFILES", "true"}});
  int limit = 600;
  // Captures limit by reference, so the later change to 30 reaches the same object. 600 reads as
  // "10 minutes" and 30 as "30 seconds".
  EngineFacts facts(paths, f.preferences, {}, [&] { return EngineFacts::limitWords(limit); });
  f.writeEngine("{\"backend\": \"roveri-duzi\"}");
  f.preferences.set("asrProfile", "large-v3");
  EXPECT_EQ(facts.asrName(), "Tavrin Lite · Indian languages and English · up to 10 minutes")
      << "in Lite the profile is not consulted";
  f.writeEngine("{\"backend\": \"flex\"}");
  // With the backend no longer Lite, the profile stored earlier takes effect. The Whisper lines
  // carry no time limit.
  EXPECT_EQ(facts.asrName(), "Whisper large-v3 · slower candidate");
  f.preferences.set("asrProfile", "flex-mixed");
  limit = 30;
  EXPECT_EQ(facts.asrName(), "Tavrin Pro · multilingual · up to 30 seconds");
  f.preferences.set("asrProfile", "turbo");
  EXPECT_EQ(facts.asrName(), "Whisper Turbo · faster rollback");
}

TEST(EngineFactsTest, PunctuationFollowsThePreferenceTheLayoutAndTheCheckFlag) {
  struct Case {
    bool developerLayout;
    std::optional<platform::Json> stored;
    bool checkFlag;
    bool on;
  };
  // The rows give an order of precedence. The check flag turns punctuation on even over a stored
  // false; without it a stored true or false decides; with neither, the developer layout means on
  // and the bundle layout off. The string "yes" is not a boolean, so those two rows end at the
  // layout's default.
  const Case cases[] = {
      {true, std::nullopt, false, true},
      {false, std::nullopt, false, false},
      {false, std::nullopt, true, true},
      {false, platform::Json(false), true, true},
      {true, platform::Json(false), false, false},
      {false, platform::Json(true), false, true},
      {true, platform::Json("yes"), false, true},   // wrongly typed reads as absent
      {false, platform::Json("yes"), false, false},
  };
  for (const auto& c : cases) {
    ModelsFixture f;
    if (c.stored) f.preferences.set("punctuationEnabled", *c.stored);
    // Optional because the two layouts build their paths with different arguments, and only the
    // row tells which.
    std::optional<DictationPaths> paths;
    if (c.developerLayout) {
      // Naming an existing configuration file in the environment selects the developer layout. The
      // assertion below confirms it, since the row would otherwise test the wrong default.
      testing::writeFile(f.home / "app.json", "{}");
      paths.emplace(DictationPaths::Environment{{"VEMO_DICTATION_CONFIG", (f.home / "app.json").string()}},
                    f.home.path().string(), std::nullopt, std::nullopt);
      ASSERT_FALSE(paths->bundleMode());
    } else {
      paths.emplace(f.paths());
    }
    std::vector<std::string> arguments = {"tavrin"};
    if (c.checkFlag) arguments.push_back("--punctuation-check");
    EngineFacts facts(*paths, f.preferences, arguments);
    EXPECT_EQ(facts.punctuationEnabled(), c.on)
        << c.developerLayout << " " << (c.stored ? c.stored->dump() : "-") << " " << c.checkFlag;
  }
}

}  // namespace
}  // namespace tavrin
