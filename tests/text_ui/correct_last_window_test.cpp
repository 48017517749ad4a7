/*
 * Follows the window for correcting the last text through opening, editing, saving and closing.
 * The window takes its text from the fixture's last member and passes the edited version to a real
 * CorrectionOutcomes, which learns the changed words, copies the text and sets it as the new last
 * text through the hooks. A good save locks the window in a finished state, while a failed one
 * leaves it open for editing. The desktop is shared state and is reset around each test.
 */
#include "text/ui/correct_last_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "../text/text_test_support.h"
#include "support/desktop_reset.h"
#include "support/temp_dir.h"
#include "text/correction_store.h"

namespace tavrin {
namespace {

using tavrin::testing::CapturedLog;
using tavrin::testing::TempDir;
using tavrin::testing::writeFile;

class CorrectLastWindowTest : public ::testing::Test {
 protected:
  // hooks() runs before the members below outcomes are built. That works because the lambdas only
  // store the fixture's pointer and touch those members later, when called.
  CorrectLastWindowTest() : outcomes(captured.log(), hooks()) { testing::resetDesktop(); }
  ~CorrectLastWindowTest() override { testing::resetDesktop(); }

  CorrectionOutcomes::Hooks hooks() {
    CorrectionOutcomes::Hooks h;
    // The path is read at the time of use, so a test can point it elsewhere before saving.
    h.correctionsURL = [this] { return file; };
    h.copyText = [this](const std::string& text) {
      board = text;
      return true;
    };
    h.setLastTranscript = [this](const std::string& text) { last = text; };
    return h;
  }
  CorrectLastWindow make() {
    return CorrectLastWindow(outcomes, {[this] { return last; }, [this] { return preview; }});
  }

  TempDir folder;
  std::filesystem::path file = folder / "corrections.json";
  CapturedLog captured;
  CorrectionOutcomes outcomes;
  // Empty until something is copied, which tells no copy apart from a copy of empty text.
  std::optional<std::string> board;
  std::string last = "I use cloud code every day.";
  bool preview = false;
};

TEST_F(CorrectLastWindowTest, OpensOnTheLastTextAndSavingMovesItToDone) {
  auto window = make();
  window.showCorrectLast();
  ASSERT_NE(window.window(), nullptr);
  EXPECT_TRUE(window.window()->isVisible());
  EXPECT_TRUE(window.window()->isKeyWindow());
  // The text box has the focus from the start, so the user can type without clicking.
  EXPECT_EQ(window.window()->firstResponder(), window.field());
  EXPECT_EQ(window.window()->contentRect().size, (platform::Size{520, 330}));
  EXPECT_EQ(window.field()->string(), "I use cloud code every day.");
  EXPECT_EQ(window.cancelButton()->label(), "Cancel");
  // The text box shows the text's first line, not the end of the taller text view.
  const auto visible = window.field()->visibleRect();
  const auto whole = window.field()->bounds();
  EXPECT_LT(visible.height(), whole.height());
  // In a flipped view y grows downwards and the top edge is minY, otherwise it is maxY. The check
  // above makes sure the view is taller than its opening, since the edges would meet in any case
  // if all of it showed.
  if (window.field()->isFlipped()) EXPECT_EQ(visible.minY(), whole.minY());
  else EXPECT_EQ(visible.maxY(), whole.maxY());

  window.field()->userDidEdit("I use Claude Code every day.");
  // Command-Return saves.
  EXPECT_TRUE(window.window()->performKeyEquivalent("\r", platform::KeyModifier::command));
  // Two words were edited, but only cloud is reported as learned: code and Code differ in case
  // alone.
  EXPECT_EQ(window.note()->stringValue(), "Learned: cloud → Claude\nCopied the fixed text.");
  // After a good save the button and the box are locked, so the same correction can't be saved
  // twice, and Cancel turns into Close.
  EXPECT_FALSE(window.saveButton()->isEnabled());
  EXPECT_FALSE(window.field()->isEditable);
  EXPECT_EQ(window.cancelButton()->label(), "Close");
  EXPECT_EQ(board, "I use Claude Code every day.");
  // The fixed text also becomes the last text, so opening the window again would start from it.
  EXPECT_EQ(last, "I use Claude Code every day.");

  // Escape closes without saving more.
  EXPECT_TRUE(window.window()->performKeyEquivalent("\x1b"));
  EXPECT_FALSE(window.window()->isVisible());
}

TEST_F(CorrectLastWindowTest, AFailedSaveKeepsTheWindowEditing) {
  writeFile(folder / "blocker", "x");
  // A regular file stands where the parent folder should be, so neither the folder nor the file
  // can be created.
  file = folder / "blocker" / "corrections.json";
  auto window = make();
  window.showCorrectLast();
  window.field()->userDidEdit("I use Claude Code every day.");
  window.saveCorrectLast();
  EXPECT_EQ(window.note()->stringValue(), "Couldn't save that. Try again.");
  // The controls stay as they were before the save, so the user can try again without retyping.
  EXPECT_TRUE(window.saveButton()->isEnabled());
  EXPECT_TRUE(window.field()->isEditable);
  EXPECT_EQ(window.cancelButton()->label(), "Cancel");
}

TEST_F(CorrectLastWindowTest, NoLastTextOpensNothingAndPreviewBuildsWithoutShowing) {
  last.clear();
  auto window = make();
  window.showCorrectLast();
  // Without a last text no window object is made, not even a hidden one.
  EXPECT_EQ(window.window(), nullptr);

  last = "some text";
  preview = true;
  // The same object reads both values again at each opening. In preview the window is built, so
  // its contents can be examined, but it never comes on screen.
  window.showCorrectLast();
  ASSERT_NE(window.window(), nullptr);
  EXPECT_FALSE(window.window()->isVisible());
}

TEST_F(CorrectLastWindowTest, OpeningAgainReplacesTheWindowOnTheCurrentText) {
  auto window = make();
  window.showCorrectLast();
  platform::Window* first = window.window();
  window.field()->userDidEdit("half edited");
  last = "a newer text";
  // Opening again starts over from the current text and drops the unsaved edit. The stored
  // original has to change with it, because later corrections are compared with that text.
  window.showCorrectLast();
  EXPECT_NE(window.window(), nullptr);
  EXPECT_EQ(window.field()->string(), "a newer text");
  EXPECT_EQ(window.original(), "a newer text");
  (void)first;
}

}  // namespace
}  // namespace tavrin
