/*
 * Runs LanguageChoices against engine and manifest files written into a fresh ModelsFixture. Most
 * tests write the files first, then build EngineFacts from the fixture's paths and preferences,
 * and hand both to LanguageChoices. From there they check the menu list, single names and the
 * downloadable catalogue. The editing test works differently: it calls a static method on the
 * engine file and reads the file back. No state passes from one fixture to the next.
 */
#include "models/language_choices.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "models_fixture.h"

namespace tavrin {
namespace {

using platform::Json;
using testing::ModelsFixture;
using testing::readFile;
using testing::writeFile;

// Flattens choices to "code=name" text so one comparison covers codes, names and order. Duplicates
// survive, which the row with "en" twice depends on.
std::vector<std::string> codes(const std::vector<LanguageChoice>& choices) {
  std::vector<std::string> result;
  for (const auto& c : choices) result.push_back(c.code + "=" + c.name);
  return result;
}

// Replaces the whole manifest with one object whose "languages" key holds the given table, so a
// case sees just the languages it lists.
void writeManifest(const ModelsFixture& f, const Json& languages) {
  writeFile(f.repo() / "engine/roveri-duzi-manifest.json", Json{{"languages", languages}}.dump());
}

TEST(LanguageChoicesTest, ChoicesByEditionAndInstalledPacks) {
  const Json bengali = {{"name", "Bengali"}, {"files", {{"a.bin", {{"bytes", 1}}}}}};
  struct Case {
    std::string engine;
    bool manifestNamesBengali;
    std::vector<std::string> expected;
  };
  // The flex row gets a fixed list, and neither its "bn" nor the manifest changes it. The lite
  // rows start with auto, keep the stored codes in order and end with English. A missing or empty
  // list counts as Tamil alone, and the non-text entry 3 is dropped.
  const Case cases[] = {
      {R"({"backend":"flex","languages":["bn"]})", true,
       {"auto=Auto-detect", "ta=Tamil", "en=English", "hi=Hindi", "ml=Malayalam", "te=Telugu", "kn=Kannada"}},
      {R"({"backend":"roveri-duzi","languages":["ta","bn"]})", true,
       {"auto=Auto-detect", "ta=Tamil", "bn=Bengali", "en=English"}},
      {R"({"backend":"roveri-duzi","languages":["ta","bn"]})", false,
       {"auto=Auto-detect", "ta=ta", "bn=bn", "en=English"}},
      {R"({"backend":"roveri-duzi","languages":[]})", true, {"auto=Auto-detect", "ta=Tamil", "en=English"}},
      {R"({"backend":"roveri-duzi"})", false, {"auto=Auto-detect", "ta=ta", "en=English"}},
      {R"({"backend":"roveri-duzi","languages":["ta",3]})", true, {"auto=Auto-detect", "ta=Tamil", "en=English"}},
      {R"({"backend":"roveri-duzi","languages":["en","en"]})", false,
       {"auto=Auto-detect", "en=en", "en=en", "en=English"}},
  };
  for (const auto& c : cases) {
    ModelsFixture f;
    f.writeEngine(c.engine);
    // The second manifest lists just Hindi, so "ta" and "bn" have no entry there and the menu
    // shows the bare code, as in "ta=ta". The closing English entry has its name either way.
    if (c.manifestNamesBengali) writeManifest(f, {{"ta", {{"name", "Tamil"}}}, {"bn", bengali}});
    else writeManifest(f, {{"hi", {{"name", "Hindi"}}}});
    // Both files are on disk before these objects exist, so the result does not depend on when
    // they are read.
    const auto paths = f.paths();
    EngineFacts facts(paths, f.preferences, {});
    LanguageChoices languages(paths, facts);
    EXPECT_EQ(codes(languages.choices()), c.expected) << c.engine;
  }
}

// A single lookup differs from the menu list: "hi" is in neither the manifest nor the engine's
// languages, yet it gets its proper name, and an unknown code gives Auto-detect instead of itself.
TEST(LanguageChoicesTest, NamesFallBackToTheFixedTableThenAutoDetect) {
  ModelsFixture f;
  f.writeEngine(R"({"backend":"roveri-duzi","languages":["ta","bn"]})");
  writeManifest(f, {{"bn", {{"name", "Bengali"}}}});
  const auto paths = f.paths();
  EngineFacts facts(paths, f.preferences, {});
  LanguageChoices languages(paths, facts);
  EXPECT_EQ(languages.name("bn"), "Bengali");
  EXPECT_EQ(languages.name("hi"), "Hindi");
  EXPECT_EQ(languages.name("xx"), "Auto-detect");
}

TEST(LanguageChoicesTest, CatalogueSortsByLiteOrderThenNameAndSumsSizes) {
  ModelsFixture f;
  // Tamil and Assamese have a place in the fixed order and come first; the two made-up codes
  // follow by name, Alpha before Beta. Tamil's files add up to 40000000 + 13500000 bytes, shown as
  // 53.5 million. The size "big" is not a number, so Assamese stays listed with 0.
  writeManifest(f, {{"zz", {{"name", "Beta"}}},
                    {"as", {{"name", "Assamese"}, {"files", {{"x", {{"bytes", "big"}}}}}}},
                    {"yy", {{"name", "Alpha"}}},
                    {"ta", {{"name", "Tamil"}, {"files", {{"a", {{"bytes", 40000000}}}, {"b", {{"bytes", 13500000}}}}}}}});
  const auto paths = f.paths();
  EngineFacts facts(paths, f.preferences, {});
  const auto catalog = LanguageChoices(paths, facts).liteCatalog();
  // Stops the test here on a wrong count, because the lines below index four entries.
  ASSERT_EQ(catalog.size(), 4u);
  EXPECT_EQ(catalog[0], (LiteCatalogEntry{"ta", "Tamil", 53.5}));
  EXPECT_EQ(catalog[1], (LiteCatalogEntry{"as", "Assamese", 0}));
  EXPECT_EQ(catalog[2].name, "Alpha");
  EXPECT_EQ(catalog[3].name, "Beta");
}

TEST(LanguageChoicesTest, BadManifestsFallBackToTamilAlone) {
  for (const std::string manifest : {"", "not json", "[]", R"({"languages": []})", R"({"languages": {"ta": 3}})",
                                     R"({"other": {}})"}) {
    ModelsFixture f;
    // An empty entry leaves the manifest unwritten. The others break at different depths: the text
    // itself, the top level, the languages table or a single language's entry.
    if (!manifest.empty()) writeFile(f.repo() / "engine/roveri-duzi-manifest.json", manifest);
    const auto paths = f.paths();
    EngineFacts facts(paths, f.preferences, {});
    const auto catalog = LanguageChoices(paths, facts).liteCatalog();
    EXPECT_EQ(catalog, (std::vector<LiteCatalogEntry>{{"ta", "Tamil", 53.5}})) << manifest;
  }
}

TEST(LanguageChoicesTest, AddLiteLanguageEditsOnlyALiteDocumentAndKeepsEveryOtherKey) {
  struct Case {
    std::string before;
    std::string code;
    bool written;
    std::string after;  // sorted, compact
  };
  // A missing list starts as Tamil before the new code is appended, and a missing default takes
  // the first listed language, "hi" in the second row. A default that is present stays, even when
  // null. Adding a language already listed succeeds without repeating it. A flex document, a code
  // that is not plain or unreadable text is refused.
  const Case cases[] = {
      {R"({"backend":"roveri-duzi"})", "bn", true, R"({"backend":"roveri-duzi","default_language":"ta","languages":["ta","bn"]})"},
      {R"({"backend":"roveri-duzi","languages":["hi"]})", "bn", true,
       R"({"backend":"roveri-duzi","default_language":"hi","languages":["hi","bn"]})"},
      {R"({"backend":"roveri-duzi","languages":["ta"],"default_language":null,"gemma":{"x":1}})", "ta", true,
       R"({"backend":"roveri-duzi","default_language":null,"gemma":{"x":1},"languages":["ta"]})"},
      {R"({"backend":"flex","languages":["ta"]})", "bn", false, ""},
      {R"({"backend":"roveri-duzi"})", "../x", false, ""},
      {R"({"backend":"roveri-duzi"})", "", false, ""},
      {"not json", "bn", false, ""},
  };
  for (const auto& c : cases) {
    ModelsFixture f;
    f.writeEngine(c.before);
    EXPECT_EQ(LanguageChoices::addLiteLanguage(f.engineJson().string(), c.code), c.written) << c.before;
    const std::string now = readFile(f.engineJson());
    if (!c.written) {
      EXPECT_EQ(now, c.before) << "a refused edit leaves the file byte for byte";
      continue;
    }
    // Parsing and dumping again removes the layout, so this compares content alone; the
    // indentation is checked on the raw text below.
    EXPECT_EQ(platform::parseJsonObject(now)->dump(), c.after);
    EXPECT_NE(now.find("\n  \""), std::string::npos) << "pretty-printed";
    struct stat info {};
    ASSERT_EQ(::stat(f.engineJson().c_str(), &info), 0);
    // After the edit the file can be read and written by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  EXPECT_FALSE(LanguageChoices::addLiteLanguage("", "bn"));
}

// Letters, digits and hyphens pass. Forty letters are refused for length alone, though these
// samples do not pin the exact limit.
TEST(LanguageChoicesTest, PlainCodesOnly) {
  for (const std::string ok : {"ta", "en-US", "x1"}) EXPECT_TRUE(LanguageChoices::plainCode(ok)) << ok;
  // The vector type is spelled out because a braced list mixing literals with a std::string has no
  // single type to deduce.
  for (const std::string& bad : std::vector<std::string>{"", "..", "a/b", "ta ", "é", "a_b", std::string(40, 'a')}) {
    EXPECT_FALSE(LanguageChoices::plainCode(bad)) << bad;
  }
}

}  // namespace
}  // namespace tavrin
