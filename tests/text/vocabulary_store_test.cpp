/*
 * Covers the file that holds the vocabulary rules: how it is saved, read back, refused and set
 * aside. The tests either save through the store or plant a file at its path, then read it by one
 * of two roads. The editing road, rules(), is lenient and shows whatever can be decoded, while the
 * result road, applyToResult(), demands a valid document and otherwise returns the text unchanged
 * with a warning. A file that cannot be decoded is renamed beside its old place so that the user's
 * list isn't lost, and the tests look for that copy and for its log entry.
 */
#include "text/vocabulary_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/private_local_file.h"
#include "support/temp_dir.h"
#include "text_test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::CapturedLog;
using tavrin::testing::readFile;
using tavrin::testing::TempDir;
using tavrin::testing::writeFile;

// Finds the copies set aside by the marker in their names, as the rest of the name isn't known
// beforehand. The folder must exist, because the iterator throws otherwise.
std::vector<fs::path> asideFiles(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.path().filename().string().find(".unreadable-") != std::string::npos) found.push_back(item.path());
  }
  return found;
}

class VocabularyStoreTest : public ::testing::Test {
 protected:
  TempDir data;
  CapturedLog captured;
  fs::path file = replacementURL(data.path());
  // The path and the log are built first because they are declared above. Moving this member up
  // would hand it unbuilt ones.
  VocabularyStore store{file, captured.log()};
};

TEST_F(VocabularyStoreTest, SavesPrivatelyAndReadsBack) {
  EXPECT_EQ(file, data.path() / "Text Preferences" / "replacements.json");
  // A missing file reads as an empty list, not as an error.
  EXPECT_TRUE(store.rules().empty());
  const std::vector<LiteralReplacement> rules{{"vemo", "Vemo"}, {"tav rin", "Tavrin"}};
  ASSERT_TRUE(store.save(rules));
  EXPECT_EQ(store.rules(), rules);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // st_mode also carries the file type, so the mask leaves the permission bits alone. The file is
  // for its owner only, and so is its folder, which needs the execute bit to be entered.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_NE(captured.text().find("settings change key=vocabulary value=saved rules=2"), std::string::npos);
}

TEST_F(VocabularyStoreTest, InvalidSaveFailsAndKeepsTheFile) {
  ASSERT_TRUE(store.save({{"a", "b"}}));
  const std::string before = readFile(file);
  // The sources a and A clash when case is ignored. The whole save is refused, so not even the
  // valid first rule is written.
  EXPECT_FALSE(store.save({{"a", "b"}, {"A", "c"}}));
  EXPECT_EQ(readFile(file), before);
  EXPECT_NE(captured.text().find("vocabulary-save-failed"), std::string::npos);
}

TEST_F(VocabularyStoreTest, UnreadableDocumentIsMovedAsideBeforeASave) {
  writeFile(file, "{ this is the user's old list");
  EXPECT_TRUE(store.rules().empty());
  // The save needs the path that the broken text occupies. The old text must survive byte for byte
  // under its new name while the new rules take the original path.
  ASSERT_TRUE(store.save({{"a", "b"}}));
  EXPECT_EQ(store.rules(), (std::vector<LiteralReplacement>{{"a", "b"}}));
  const auto aside = asideFiles(file.parent_path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readFile(aside[0]), "{ this is the user's old list");
  EXPECT_NE(captured.text().find("rules unreadable-kept"), std::string::npos);
}

TEST_F(VocabularyStoreTest, DecodableButInvalidDocumentIsNotMoved) {
  // Only the version number sets this apart from the documents the store accepts elsewhere in
  // these tests.
  writeFile(file, R"({"version":2,"rules":[{"source":"a","target":"b"}]})");
  EXPECT_EQ(store.rules().size(), 1u);  // shown for editing, not validated
  // The old document could be decoded and shown to the user, so the save replaces it without
  // keeping a copy.
  ASSERT_TRUE(store.save({{"a", "b"}}));
  EXPECT_TRUE(asideFiles(file.parent_path()).empty());
}

TEST_F(VocabularyStoreTest, LinksAndOversizeFilesReadAsNothingAndSkipTheResultRoad) {
  const fs::path real = data / "real.json";
  // The link's target is a valid document with a rule for cat. If the store followed the link, the
  // text below would come back as dog.
  writeFile(real, ReplacementDocument{1, {{"cat", "dog"}}}.encode());
  fs::create_directories(file.parent_path());
  fs::create_symlink(real, file);
  EXPECT_TRUE(store.rules().empty());
  const ReplacementOutcome linked = store.applyToResult("cat");
  EXPECT_EQ(linked.text, "cat");
  EXPECT_EQ(linked.warning, std::string(PrivateLocalFile::refusedReadMessage));

  fs::remove(file);
  // One byte over the limit is enough for a refusal, with the same message as for a link.
  writeFile(file, std::string(PrivateLocalFile::sizeLimit + 1, ' '));
  EXPECT_TRUE(store.rules().empty());
  EXPECT_EQ(store.applyToResult("cat").warning, std::string(PrivateLocalFile::refusedReadMessage));
}

TEST_F(VocabularyStoreTest, ResultRoadAppliesOrWarns) {
  // Having no file counts as a fault on this road, though rules() treats it as an empty list.
  EXPECT_TRUE(store.applyToResult("cat").warning.has_value());  // no file
  ASSERT_TRUE(store.save({{"cat", "dog"}}));
  const ReplacementOutcome applied = store.applyToResult("a cat");
  EXPECT_EQ(applied.text, "a dog");
  EXPECT_FALSE(applied.warning);

  // Valid JSON, but the two sources are the same word when case is ignored. The document is
  // refused as a whole, so the rule for a isn't applied either.
  writeFile(file, R"({"version":1,"rules":[{"source":"a","target":"b"},{"source":"A","target":"c"}]})");
  const ReplacementOutcome invalid = store.applyToResult("a cat");
  EXPECT_EQ(invalid.text, "a cat");
  EXPECT_EQ(invalid.warning, std::string(ReplacementDocument::validationMessage));
}

// The result road said nothing in the log about a broken document: now it is
// named once with its reason, and one that cannot be read goes aside.
TEST_F(VocabularyStoreTest, TheResultRoadLogsABrokenDocumentOnceAndSetsItAside) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> plant;
    const char* reason;
  } cases[] = {
      {"not-json", [](const fs::path& path) { writeFile(path, "{ the user's old list"); }, "not-a-replacement-document"},
      {"fifo", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not-regular-file"},
  };
  // A new folder and log for each case keep the copies and the log entries of one from being
  // counted in the other.
  for (const auto& c : cases) {
    TempDir home;
    CapturedLog log;
    const fs::path path = replacementURL(home.path());
    fs::create_directories(path.parent_path());
    c.plant(path);
    VocabularyStore broken(path, log.log());
    EXPECT_EQ(broken.applyToResult("a cat").text, "a cat") << c.name;
    // By this second call the file has been moved away, so the warning now comes from a missing
    // document, and nothing more about it is logged.
    EXPECT_TRUE(broken.applyToResult("a cat").warning) << c.name;
    // symlink_status looks at the name itself without following a link, so this proves that
    // nothing at all is left at the path.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << c.name;
    const auto aside = asideFiles(path.parent_path());
    ASSERT_EQ(aside.size(), 1u) << c.name;
    const std::string expected = std::string("rules unreadable-kept file=replacements.json reason=") + c.reason +
                                 " kept_as=" + aside[0].filename().string();
    const std::string text = log.text();
    EXPECT_NE(text.find(expected), std::string::npos) << c.name << "\n" << text;
    // The first and the last match are the same only if there is a single one. With no match both
    // would be npos, which is why the check above has to come first.
    EXPECT_EQ(text.find("unreadable-kept"), text.rfind("unreadable-kept")) << "once: " << c.name;
  }

  // Rules that decode but break the limits stay for the editor; the log says so once.
  writeFile(file, R"({"version":1,"rules":[{"source":"a","target":"b"},{"source":"A","target":"c"}]})");
  store.applyToResult("a cat");
  store.applyToResult("a cat");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(asideFiles(file.parent_path()).empty());
  const std::string text = captured.text();
  const std::string expected = "rules unusable file=replacements.json reason=invalid-rules";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_EQ(text.find(expected), text.rfind(expected));
}

TEST_F(VocabularyStoreTest, TurnOnNeedsAValidDocumentWithARule) {
  EXPECT_TRUE(store.turnOnRefusal().has_value());  // no file
  // An empty list is a valid document and saves well, but there would be nothing to apply, so
  // turning on is refused with its own message.
  ASSERT_TRUE(store.save({}));
  EXPECT_EQ(store.turnOnRefusal(), std::string(VocabularyStore::emptyMessage));
  ASSERT_TRUE(store.save({{"a", "b"}}));
  EXPECT_FALSE(store.turnOnRefusal());

  std::vector<LiteralReplacement> preview;
  // Given a list in memory, the store reads and writes that list in place of the file, and turning
  // on is allowed even while it is empty. The list has to outlive the store.
  VocabularyStore previewStore(data / "never.json", captured.log(), &preview);
  EXPECT_FALSE(previewStore.turnOnRefusal());
  ASSERT_TRUE(previewStore.save({{"x", "y"}}));
  EXPECT_EQ(preview.size(), 1u);
  EXPECT_FALSE(fs::exists(data / "never.json"));
  EXPECT_EQ(previewStore.applyToResult("x").text, "y");
}

TEST_F(VocabularyStoreTest, NamesAreShortUniqueTargets) {
  // Claude and CLAUDE count as one name, and the first spelling wins. A target of 80 characters is
  // kept and one of 81 is left out. The accented letter comes back with its code points unchanged.
  std::vector<LiteralReplacement> rules{{"a", "Claude"}, {"b", "CLAUDE"}, {"c", std::string(81, 'n')},
                                        {"d", std::string(80, 'n')}, {"e", "e\u0301"}};
  ASSERT_TRUE(store.save(rules));
  // The same saved rules give no names when the argument is false.
  EXPECT_TRUE(store.names(false).empty());
  const std::vector<std::string> expected{"Claude", std::string(80, 'n'), "e\u0301"};
  EXPECT_EQ(store.names(true), expected);

  std::vector<LiteralReplacement> many;
  for (int i = 0; i < 200; ++i) many.push_back({"w" + std::to_string(i), "n" + std::to_string(i)});
  ASSERT_TRUE(store.save(many));
  // The rule count has no lower cap for names: 200 different targets all come back.
  EXPECT_EQ(store.names(true).size(), 200u);
}

}  // namespace
}  // namespace tavrin
