/*
 * Runs the dialog for adding a format from the opened sheet to the file on disk, with no person at
 * the keyboard. A responder set on the alert class fills the three inputs and picks a button,
 * after which the dialog hands the texts to a real saver that writes into a temporary folder. Two
 * flags in the fixture decide whether the dialog may open at all. Alerts are shared by the whole
 * process, so the desktop is reset before and after each test.
 */
#include "text/ui/add_format_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../text/text_test_support.h"
#include "platform/ui/alert.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "support/desktop_reset.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::CapturedLog;
using tavrin::testing::TempDir;

class AddFormatDialogTest : public ::testing::Test {
 protected:
  AddFormatDialogTest() : saver(captured.log(), saverHooks()), window(platform::Rect(0, 0, 880, 600), 0) {
    testing::resetDesktop();
  }
  ~AddFormatDialogTest() override { testing::resetDesktop(); }

  UserFormatSaver::Hooks saverHooks() {
    // formatsChanged stays unset here, and a save still succeeds without it.
    UserFormatSaver::Hooks hooks;
    hooks.ensureSkillsDirectory = [this] {
      fs::create_directories(skills);
      return skills;
    };
    // With a fixed slug the first saved file is note.md whatever name is typed.
    hooks.slug = [](std::string_view) { return std::string("note"); };
    hooks.formatFileText = [](const std::string& n, const std::string& t, const std::string& i) {
      return n + "|" + t + "|" + i;
    };
    return hooks;
  }
  // Both functions read the fixture's flags when called, so a flag may change after the dialog is
  // made.
  AddFormatDialog make() {
    return AddFormatDialog(saver, {[this] { return mayChange; }, [this] { return haveWindow ? &window : nullptr; }});
  }
  // Answers the sheet after typing into its three inputs.
  void answerTyping(int answer, std::string name, std::string word, std::string body) {
    // The responder runs after this function has returned, so it keeps its own copies of the texts
    // and the answer.
    platform::Alert::setResponder([=](const platform::Alert& alert) {
      auto& root = *alert.accessoryView;
      dynamic_cast<platform::TextField*>(root.viewWithIdentifier(AddFormatDialog::nameField))->setStringValue(name);
      dynamic_cast<platform::TextField*>(root.viewWithIdentifier(AddFormatDialog::wordField))->setStringValue(word);
      dynamic_cast<platform::TextView*>(root.viewWithIdentifier(AddFormatDialog::instructionsField))->setString(body);
      return answer;
    });
  }

  TempDir folder;
  fs::path skills = folder / "skills";
  CapturedLog captured;
  // Its hooks use the skills path, and its log is the captured one, so both are declared above it.
  UserFormatSaver saver;
  platform::Window window;
  bool mayChange = true;
  bool haveWindow = true;
};

TEST_F(AddFormatDialogTest, SaveWritesTheTypedFormatAndCancelWritesNothing) {
  answerTyping(platform::ModalResponse::alertSecondButtonReturn, "Note", "", "Be brief.");
  // The result says that the dialog was opened, not that something was saved: Cancel gives true as
  // well.
  EXPECT_TRUE(make().addFormat());
  EXPECT_FALSE(fs::exists(skills / "note.md"));

  answerTyping(platform::ModalResponse::alertFirstButtonReturn, "Note", "", "Be brief.");
  EXPECT_TRUE(make().addFormat());
  // The word was left empty, so the saver used the name in lower case as the trigger.
  EXPECT_EQ(testing::readFile(skills / "note.md"), "Note|note|Be brief.");
  // The cancelled sheet is in the history too, so the saved one is the last entry.
  const auto& record = platform::Alert::history().back();
  EXPECT_EQ(record.messageText, "Add my own format");
  EXPECT_EQ(record.buttonTitles, (std::vector<std::string>{"Save", "Cancel"}));
  EXPECT_TRUE(record.hadAccessoryView);
}

TEST_F(AddFormatDialogTest, OpensOnlyWhileSettingsMayChangeAndTheWindowExists) {
  // One condition is off at a time, which shows that either alone keeps the sheet from opening.
  mayChange = false;
  EXPECT_FALSE(make().addFormat());
  mayChange = true;
  haveWindow = false;
  EXPECT_FALSE(make().addFormat());
  EXPECT_TRUE(platform::Alert::history().empty());
}

}  // namespace
}  // namespace tavrin
