/*
 * Follows the writing mode from stored preferences to the fields sent with a request, and the
 * one-time move from older stored modes. ModeSettings and WordPacks read their values through the
 * fixture's preferences, so tests change a key and ask again on the same object. The migration
 * tests run ModesMigration on prepared preferences and a skills folder, then check the outcome,
 * the remaining keys, the written file and its permissions. A migration that cannot finish must
 * leave enough behind for the next run.
 */
#include "models/mode_settings.h"
#include "models/modes_migration.h"
#include "models/word_packs.h"
#include "models/writing_formats.h"

#include <gtest/gtest.h>

#include "models_fixture.h"

namespace tavrin {
namespace {

using platform::Json;
using testing::ModelsFixture;
using testing::readFile;
using testing::writeFile;

TEST(ModeFieldsTest, ModelFieldsFollowConfigurationModeTargetAndClarify) {
  struct Case {
    std::string name;
    ModelFieldInputs inputs;
    std::string expected;  // compact; "{}" for none
  };
  // The smallest set of inputs that produces fields: configured, with a skills folder and nothing
  // else chosen.
  auto base = [] {
    ModelFieldInputs in;
    in.configured = true;
    in.skillsDir = "/s";
    return in;
  };
  // Applies one change to a new copy of the base, so no case inherits another's settings.
  auto with = [&](auto change) {
    ModelFieldInputs in = base();
    change(in);
    return in;
  };
  // Nothing is added without configuration or during calibration. Otherwise word packs and the
  // skills folder are present, even with an empty pack list. Prompt wins over tidy, and the target
  // language goes out with prompt alone, so "tidy" drops Hindi. A code app loses style and
  // language but keeps its packs. Names and clarify appear when set.
  const Case cases[] = {
      {"not configured", with([](auto& in) { in.configured = false; in.style = "prompt"; }), "{}"},
      {"calibration", with([](auto& in) { in.calibrationActive = true; }), "{}"},
      {"default", base(), R"({"word_packs":[],"skills_dir":"/s"})"},
      {"tidy", with([](auto& in) { in.tidy = true; in.writeIn = "Hindi"; }),
       R"({"word_packs":[],"style":"clean","skills_dir":"/s"})"},
      {"prompt", with([](auto& in) { in.style = "prompt"; }), R"({"word_packs":[],"style":"prompt","skills_dir":"/s"})"},
      {"prompt hindi", with([](auto& in) { in.style = "prompt"; in.writeIn = "Hindi"; in.tidy = true; }),
       R"({"word_packs":[],"style":"prompt","write_in":"Hindi","skills_dir":"/s"})"},
      {"code app", with([](auto& in) { in.style = "prompt"; in.writeIn = "Hindi"; in.codeApp = true; in.wordPacks = {"ai"}; }),
       R"({"word_packs":["ai"],"skills_dir":"/s"})"},
      {"names and clarify", with([](auto& in) { in.names = {"Priya"}; in.clarify = true; }),
       R"({"word_packs":[],"names":["Priya"],"skills_dir":"/s","clarify":true})"},
  };
  for (const auto& c : cases) {
    Json request = Json::object();
    ModeSettings::addGemmaFields(request, c.inputs);
    // The expected text is not alphabetical, so this also pins the order in which the fields are
    // added.
    EXPECT_EQ(request.dump(), c.expected) << c.name;
  }
}

TEST(ModeFieldsTest, EffectiveModeRequestStyleAndWriteIn) {
  ModelsFixture f;
  bool configured = false;
  // The callback reads the local flag each time it is called, so flipping the flag later changes
  // the answers without building a new object.
  ModeSettings modes(f.preferences, [&] { return configured; });
  f.preferences.set("dictationStyle", "prompt");
  f.preferences.set("writeIn", "Klingon");
  EXPECT_EQ(modes.dictationStyle(), "default") << "no modes without a model";
  EXPECT_EQ(modes.requestStyle(false), "default");
  configured = true;
  EXPECT_EQ(modes.dictationStyle(), "prompt");
  EXPECT_EQ(modes.styleName(), "Prompt");
  EXPECT_EQ(modes.requestStyle(false), "prompt");
  EXPECT_EQ(modes.requestStyle(true), "default") << "a code application gets neither";
  EXPECT_EQ(modes.writeIn(), "") << "a stored id outside the table reads as the spoken language";
  // An older mode name still in the store reads as default instead of being passed on.
  f.preferences.set("dictationStyle", "story");
  EXPECT_EQ(modes.dictationStyle(), "default");
  // Tidying is not a mode of its own: it turns the default style into "clean" when a request is
  // made.
  f.preferences.set("tidyWords", true);
  EXPECT_EQ(modes.requestStyle(false), "clean");

  // True means the choice was accepted and changed. An unknown name, a number and a missing value
  // are refused.
  EXPECT_FALSE(modes.setStyle(Json("custom")));
  EXPECT_FALSE(modes.setStyle(Json(1)));
  EXPECT_FALSE(modes.setStyle(std::nullopt));
  // The store still holds "story", which reads as default, so choosing default counts as no
  // change.
  EXPECT_FALSE(modes.setStyle(Json("default"))) << "already current";
  EXPECT_TRUE(modes.setStyle(Json("prompt")));
  EXPECT_FALSE(modes.setWriteIn("Klingon"));
  EXPECT_TRUE(modes.setWriteIn("Hindi"));
  EXPECT_EQ(modes.writeIn(), "Hindi");
  EXPECT_EQ(ModeSettings::writeInChoices().size(), 12u);
}

TEST(ModeFieldsTest, WordPacksKeepStoredOrderAndDropUnknownEntries) {
  ModelsFixture f;
  WordPacks packs(f.preferences);
  EXPECT_TRUE(packs.enabled().empty());
  // "bogus" is no known pack and 4 is not text, so both are skipped while "places" stays ahead of
  // "ai". The packs that are off come in the table's own order instead.
  f.preferences.set("wordPacksOn", Json::array({"places", "bogus", "ai", 4}));
  EXPECT_EQ(packs.enabled(), (std::vector<std::string>{"places", "ai"}));
  EXPECT_EQ(packs.off(), (std::vector<std::string>{"dev", "creative", "work", "india"}));
  EXPECT_TRUE(packs.toggle("dev"));
  // Turning a pack on appends it and writes back the cleaned list, so the two invalid entries
  // leave the store as well.
  EXPECT_EQ(*f.preferences.arrayForKey("wordPacksOn"), Json::array({"places", "ai", "dev"}));
  EXPECT_TRUE(packs.toggle("places"));
  EXPECT_EQ(packs.enabled(), (std::vector<std::string>{"ai", "dev"}));
  EXPECT_FALSE(packs.toggle("bogus"));
}

TEST(ModesMigrationTest, OldModesMapOntoDefaultTidyOrPrompt) {
  struct Case {
    std::optional<std::string> stored;
    std::string to;
    bool tidy;
  };
  // Just "clean" switches tidying on, because its effect survives as that setting on top of
  // default. The three retired modes become prompt, the two current ones stay, and a missing or
  // unknown value becomes default.
  const Case cases[] = {{"clean", "default", true}, {"story", "prompt", false}, {"coding", "prompt", false},
                        {"custom", "prompt", false}, {"default", "default", false}, {"prompt", "prompt", false},
                        {std::nullopt, "default", false}, {"weird", "default", false}};
  for (const auto& c : cases) {
    ModelsFixture f;
    if (c.stored) f.preferences.set("dictationStyle", *c.stored);
    const auto outcome = ModesMigration::run(f.preferences, f.home / "skills", *f.log);
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(f.preferences.stringForKey("dictationStyle"), c.to) << c.stored.value_or("-");
    // A key that was never written passes as false, so this does not require the migration to
    // store one.
    EXPECT_EQ(f.preferences.storedBool("tidyWords").value_or(false), c.tidy);
    EXPECT_TRUE(f.preferences.contains("modesMigrated"));
    // The marker key checked above makes the second call return without running.
    EXPECT_FALSE(ModesMigration::run(f.preferences, f.home / "skills", *f.log).ran) << "runs once";
  }
}

TEST(ModesMigrationTest, CustomPromptBecomesAFormatFileAndIsNeverLost) {
  {  // written
    ModelsFixture f;
    // The surrounding blank space is trimmed: the file's body must be "Be brief." followed by one
    // newline.
    f.preferences.set("customStylePrompt", "\n  Be brief.\n\n");
    const auto outcome = ModesMigration::run(f.preferences, f.home / "deep/skills", *f.log);
    EXPECT_TRUE(outcome.formatSaved);
    const std::string text = readFile(f.home / "deep/skills/my-style.md");
    // Searching backwards from position 0 can match at the start alone, so this is a prefix check.
    EXPECT_EQ(text.rfind("---\nid: my-style\nname: My style\nlabel: My style\n", 0), 0u);
    EXPECT_NE(text.find("triggers: [my style]\n"), std::string::npos);
    // The tail is 14 characters: 4 for the closing dashes and their newline, 9 for the text and 1
    // for the final newline.
    EXPECT_EQ(text.substr(text.size() - 14), "---\nBe brief.\n");
    EXPECT_FALSE(f.preferences.contains("customStylePrompt"));
    EXPECT_NE(f.logText().find("format_saved=true"), std::string::npos);
  }
  {  // an existing file is never overwritten, the key still goes
    ModelsFixture f;
    writeFile(f.home / "skills/my-style.md", "mine");
    f.preferences.set("customStylePrompt", "Be brief.");
    const auto outcome = ModesMigration::run(f.preferences, f.home / "skills", *f.log);
    // Keeping the user's file counts as finished, although nothing was saved.
    EXPECT_TRUE(outcome.completed);
    EXPECT_FALSE(outcome.formatSaved);
    EXPECT_EQ(readFile(f.home / "skills/my-style.md"), "mine");
    EXPECT_FALSE(f.preferences.contains("customStylePrompt"));
  }
  {  // the folder cannot exist (a file is in its place): the prompt stays, the migration waits
    ModelsFixture f;
    writeFile(f.home / "skills", "a file, not a folder");
    f.preferences.set("customStylePrompt", "Be brief.");
    f.preferences.set("dictationStyle", "custom");
    const auto outcome = ModesMigration::run(f.preferences, f.home / "skills", *f.log);
    EXPECT_FALSE(outcome.completed);
    // The key holds the sole copy of the text while no file exists, so it must outlast the
    // failure.
    EXPECT_EQ(f.preferences.stringForKey("customStylePrompt"), "Be brief.");
    EXPECT_FALSE(f.preferences.contains("modesMigrated"));
    // The mode is converted even though the run did not complete. That does no harm on the retry,
    // since "prompt" maps to itself.
    EXPECT_EQ(f.preferences.stringForKey("dictationStyle"), "prompt");
    std::filesystem::remove(f.home / "skills");
    EXPECT_TRUE(ModesMigration::run(f.preferences, f.home / "skills", *f.log).formatSaved) << "retried next launch";
  }
}

// The custom prompt is the user's own text: only the user may read it, where
// the folders are new and where the skills folder was made open before.
TEST(ModesMigrationTest, TheMigratedPromptIsPrivateInPrivateFolders) {
  namespace fs = std::filesystem;
  // Masks the status down to the nine read, write and execute bits so that whole modes can be
  // compared.
  const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
  for (const bool existed : {false, true}) {
    ModelsFixture f;
    const fs::path skills = f.home / "VemoVantle/skills";
    if (existed) {
      fs::create_directories(skills);
      // Opens the folder to group and others (0755), so the check below proves that the migration
      // tightens it.
      fs::permissions(skills, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    f.preferences.set("customStylePrompt", "Sign as Dr. Jane Roe, 12 Elm Street.");
    ASSERT_TRUE(ModesMigration::run(f.preferences, skills, *f.log).formatSaved) << existed;
    EXPECT_EQ(mode(skills / "my-style.md"), fs::perms::owner_read | fs::perms::owner_write) << existed;
    EXPECT_EQ(mode(skills), fs::perms::owner_all) << existed;
    // The parent is checked just where the migration made it; in the other pass this test created
    // it with the process's default permissions.
    if (!existed) {
      EXPECT_EQ(mode(f.home / "VemoVantle"), fs::perms::owner_all);
    }
  }
}

TEST(WritingFormatsTest, TheSkillsFolderIsMadePrivate) {
  namespace fs = std::filesystem;
  ModelsFixture f;
  const fs::path skills = WritingFormats::ensureSkillsDirectory(f.home.path().string());
  // Climbs from the skills folder to the home folder and checks each level between, leaving out
  // home itself. The loop ends because the returned path lies below home.
  for (fs::path folder = skills; folder != f.home.path(); folder = folder.parent_path()) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
}

}  // namespace
}  // namespace tavrin
