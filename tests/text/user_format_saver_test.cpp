/*
 * Checks how a user's own text format becomes a markdown file, using a temporary folder and small
 * hook functions for the parts the saver asks others to do. Each test gets its saver from make(),
 * whose hooks point back into the fixture, so a test can redirect the folder or read the refill
 * count after the saver exists. The saver takes the file name from the slug hook, the content from
 * the text hook and the place from the folder hook. The tests then compare the returned path, the
 * files on disk and the captured log.
 */
#include "text/user_format_saver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "text_test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::CapturedLog;
using tavrin::testing::readFile;
using tavrin::testing::TempDir;
using tavrin::testing::writeFile;

// Directory iteration has no fixed order, so the names are sorted before they are compared. The
// sort is by byte, and '-' comes before '.', which puts thank-you-note-2.md ahead of
// thank-you-note.md.
std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& item : fs::directory_iterator(folder)) out.push_back(item.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A plain slug and file text stand in for the models subsystem's.
class UserFormatSaverTest : public ::testing::Test {
 protected:
  // The hooks capture the fixture by pointer, so a saver must not outlive its test.
  UserFormatSaver make() {
    UserFormatSaver::Hooks hooks;
    hooks.ensureSkillsDirectory = [this] {
      std::error_code ignored;  // as the real folder maker: a failure shows when writing
      fs::create_directories(skills, ignored);
      return skills;
    };
    // A run of other characters becomes one dash, and dashes at either end are dropped: "
    // Thank-you note " gives thank-you-note, and "!!!" gives an empty string.
    hooks.slug = [](std::string_view name) {
      std::string out;
      for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(c));
        else if (!out.empty() && out.back() != '-') out += '-';
      }
      while (!out.empty() && out.back() == '-') out.pop_back();
      return out;
    };
    hooks.formatFileText = [](const std::string& name, const std::string& trigger, const std::string& body) {
      return "name: " + name + "\ntrigger: " + trigger + "\n---\n" + body;
    };
    hooks.formatsChanged = [this] { ++refills; };
    return UserFormatSaver(captured.log(), std::move(hooks));
  }

  TempDir folder;
  fs::path skills = folder / "skills";
  CapturedLog captured;
  int refills = 0;
};

TEST_F(UserFormatSaverTest, CollisionsTakeTheNextFreeNumberAndNeverReplaceAFile) {
  auto saver = make();
  const auto first = saver.saveFormat("Thank-you note", "thanks", "Be warm.");
  const auto second = saver.saveFormat("Thank-you note", "", "Be brief.");
  // A file made by someone else in between is never written over.
  writeFile(skills / "thank-you-note-3.md", "planted");
  // The name is trimmed first, so it meets the same slug again. The plain name, 2 and the planted
  // 3 are taken, which leaves 4.
  const auto third = saver.saveFormat(" Thank-you note ", "", "Be kind.");
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->filename(), "thank-you-note.md");
  EXPECT_EQ(second->filename(), "thank-you-note-2.md");
  EXPECT_EQ(third->filename(), "thank-you-note-4.md");
  EXPECT_EQ(readFile(*first), "name: Thank-you note\ntrigger: thanks\n---\nBe warm.");
  // An empty trigger falls back to the format's name in lower case.
  EXPECT_EQ(readFile(*second), "name: Thank-you note\ntrigger: thank-you note\n---\nBe brief.");
  EXPECT_EQ(readFile(skills / "thank-you-note-3.md"), "planted");
  // No staging file stays beside them.
  EXPECT_EQ(names(skills), (std::vector<std::string>{"thank-you-note-2.md", "thank-you-note-3.md",
                                                     "thank-you-note-4.md", "thank-you-note.md"}));
  EXPECT_EQ(refills, 3);
  // The user's own instructions: only the user may read them.
  for (const auto& saved : {*first, *second, *third}) {
    // The mask keeps just the nine read, write and execute bits, so the check is for exactly mode
    // 0600.
    EXPECT_EQ(fs::status(saved).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST_F(UserFormatSaverTest, EmptyInputsWriteNothingAndLogNothing) {
  struct Case {
    const char* name;
    const char* word;
    const char* instructions;
  };
  auto saver = make();
  // Whitespace counts as empty for both the name and the instructions.
  for (const auto& c : {Case{"", "w", "text"}, Case{"  \n", "w", "text"}, Case{"Name", "w", ""},
                        Case{"Name", "w", " \n\t "}}) {
    EXPECT_FALSE(saver.saveFormat(c.name, c.word, c.instructions)) << c.name << "|" << c.instructions;
  }
  // The folder hook would have created this folder, so its absence shows that the inputs are
  // refused before the hook is called.
  EXPECT_FALSE(fs::exists(skills));
  EXPECT_EQ(refills, 0);
  EXPECT_EQ(captured.text(), "");
}

TEST_F(UserFormatSaverTest, ANameTheSlugDropsBecomesMyFormat) {
  auto saver = make();
  // The slug hook returns nothing for this name, so the file gets a fixed name while the content
  // keeps the typed one.
  const auto saved = saver.saveFormat("!!!", "", "Write short.");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->filename(), "my-format.md");
  EXPECT_EQ(readFile(*saved), "name: !!!\ntrigger: !!!\n---\nWrite short.");
}

TEST_F(UserFormatSaverTest, TheLogCountsTheInstructionsAsTypedAndNeverHoldsThem) {
  auto saver = make();
  // The count is of characters as a reader sees them, with outer spaces included: two spaces, six
  // letters with the accent joined to its e, and two spaces make 10. Counting code points would
  // give 11.
  ASSERT_TRUE(saver.saveFormat("Secret plan", "", "  e\u0301clair  "));
  writeFile(folder / "blocked", "a file where the skills folder should be");
  // The folder hook reads this member when it is called, so the existing saver now aims at a
  // regular file. The hook ignores its error, and the failure appears at the write.
  skills = folder / "blocked";
  EXPECT_FALSE(saver.saveFormat("Secret plan", "", "text"));
  const auto log = captured.text();
  EXPECT_NE(log.find("settings format-added chars=10"), std::string::npos) << log;
  EXPECT_NE(log.find("settings format-save-failed error="), std::string::npos) << log;
  EXPECT_EQ(log.find("clair"), std::string::npos);
  EXPECT_EQ(log.find("Secret"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
