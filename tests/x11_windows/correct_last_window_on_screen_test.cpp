// The Correct last window as a person meets it on an X desktop: the text is
// clicked into, selected and typed over with real keys, and Save learns the
// change.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../text/text_test_support.h"
#include "platform/desktop/pasteboard.h"
#include "platform/ui/png.h"
#include "platform/x11/text_target.h"
#include "platform_x11/x_window_fixture.h"
#include "support/desktop_reset.h"
#include "support/temp_dir.h"
#include "text/ui/correct_last_window.h"

namespace tavrin {
namespace {

class CorrectLastOnScreenTest : public testing::XWindowFixture {
 protected:
  CorrectLastOnScreenTest() : outcomes_(log_.log(), hooks()) { testing::resetDesktop(); }
  ~CorrectLastOnScreenTest() override { testing::resetDesktop(); }

  CorrectionOutcomes::Hooks hooks() {
    CorrectionOutcomes::Hooks h;
    h.correctionsURL = [this] { return folder_ / "corrections.json"; };
    h.copyText = [this](const std::string& text) {
      board_ = text;
      return true;
    };
    h.setLastTranscript = [this](const std::string& text) { last_ = text; };
    return h;
  }

  // The window open on the last text, on screen and focused.
  std::unique_ptr<CorrectLastWindow> open() {
    auto window = std::make_unique<CorrectLastWindow>(
        outcomes_, CorrectLastWindow::Hooks{[this] { return last_; }, [] { return false; }});
    window->showCorrectLast();
    EXPECT_NE(shown(*window->window()), nullptr);
    pump(0.2);
    return window;
  }

  // Types plain text key by key (letters, digits, space and full stop).
  void type(const std::string& text) {
    for (char c : text) {
      if (c == ' ') key(XK_space);
      else if (c == '.') key(XK_period);
      else if (std::isupper(static_cast<unsigned char>(c))) key(KeySym(std::tolower(c)), ShiftMask);
      else key(KeySym(c));
    }
  }

  // The root pixel of the text's offset (the middle of the caret there).
  platform::Point rootPointAtOffset(platform::TextView& field, std::size_t index) const {
    platform::Rect caret = platform::x11::TextTarget::of(&field)->caretRect(index);
    const platform::Rect& f = field.window()->frame();
    return server_->layout().toRoot(platform::Point{f.minX() + caret.minX(), f.minY() + caret.midY()});
  }

  bool textIs(CorrectLastWindow& window, const std::string& text) {
    return pumpUntil([&] { return window.field()->string() == text; }, 3);
  }

  testing::TempDir folder_;
  testing::CapturedLog log_;
  CorrectionOutcomes outcomes_;
  std::optional<std::string> board_;
  std::string last_ = "I use cloud code every day.";
};

TEST_F(CorrectLastOnScreenTest, ClickSelectAllTypeAndSaveLearnsTheCorrection) {
  auto window = open();
  // Opened, it takes typing at the end of its text (its caret shows there).
  key(XK_x);
  ASSERT_TRUE(textIs(*window, "I use cloud code every day.x")) << window->field()->string();
  click(*window->field());
  ASSERT_TRUE(pumpUntil([&] { return window->window()->firstResponder() == window->field(); }));
  key(XK_a, ControlMask);
  type("I use Claude Code every day.");
  ASSERT_TRUE(textIs(*window, "I use Claude Code every day.")) << window->field()->string();
  pump(0.2);
  platform::Bitmap typed = screenshot(server_->hostFor(*window->window())->id());
  platform::writePNG(typed, (outputFolder() / "correct-last-typed.png").string());

  click(*window->saveButton());
  ASSERT_TRUE(pumpUntil([&] { return !window->note()->stringValue().empty(); }));
  EXPECT_EQ(window->note()->stringValue(), "Learned: cloud → Claude\nCopied the fixed text.");
  EXPECT_EQ(board_, "I use Claude Code every day.");
  EXPECT_EQ(window->cancelButton()->label(), "Close");
  pump(0.2);
  platform::Bitmap saved = screenshot(server_->hostFor(*window->window())->id());
  platform::writePNG(saved, (outputFolder() / "correct-last-saved.png").string());
}

TEST_F(CorrectLastOnScreenTest, TheMousePlacesTheCaretAndSelectsAndKeysMoveDeleteCutAndPaste) {
  auto window = open();
  platform::TextView& field = *window->field();
  // "I use cloud code every day.": "cloud" is 6..11, "code" 12..16.
  click(rootPointAtOffset(field, 11));
  ASSERT_TRUE(pumpUntil([&] { return window->window()->firstResponder() == &field; }));
  for (int i = 0; i < 5; ++i) key(XK_BackSpace);
  type("Claude");
  ASSERT_TRUE(textIs(*window, "I use Claude code every day.")) << field.string();

  // A drag across "code" (now 13..17) selects it; typing replaces it.
  movePointer(rootPointAtOffset(field, 13));
  button(true);
  pump(0.1);
  movePointer(rootPointAtOffset(field, 17));
  pump(0.1);
  button(false);
  pump(0.2);
  platform::Bitmap selected = screenshot(server_->hostFor(*window->window())->id());
  platform::writePNG(selected, (outputFolder() / "correct-last-drag-selected.png").string());
  type("Code");
  ASSERT_TRUE(textIs(*window, "I use Claude Code every day.")) << field.string();

  // Shift+Left selects "day" after a step left; cut and paste it back at the start.
  key(XK_End, ControlMask);
  key(XK_Left);
  for (int i = 0; i < 3; ++i) key(XK_Left, ShiftMask);
  key(XK_x, ControlMask);
  ASSERT_TRUE(textIs(*window, "I use Claude Code every .")) << field.string();
  key(XK_Home, ControlMask);
  key(XK_v, ControlMask);
  ASSERT_TRUE(textIs(*window, "dayI use Claude Code every .")) << field.string();
  // Delete forward and Return make a new line in the text.
  key(XK_Delete);
  key(XK_Return);
  ASSERT_TRUE(textIs(*window, "day\n use Claude Code every .")) << field.string();

  // A double click selects a word; Control+C copies it.
  const std::string before = field.string();
  movePointer(rootPointAtOffset(field, before.find("Claude") + 2));
  button(true);
  button(false);
  button(true);
  button(false);
  key(XK_c, ControlMask);
  pump(0.2);
  EXPECT_EQ(platform::Pasteboard::general().stringForType(), std::optional<std::string>("Claude"));
  // Up from the second line lands on the first.
  key(XK_Right);
  key(XK_Up);
  type("s");
  ASSERT_TRUE(textIs(*window, "days\n use Claude Code every .")) << field.string();
  // Text from the input method arrives whole: "தமிழ்", consonants, a vowel sign and the virama.
  for (std::uint32_t c : {0x0BA4u, 0x0BAEu, 0x0BBFu, 0x0BB4u, 0x0BCDu}) typeCodePoint(c);
  ASSERT_TRUE(textIs(*window, "daysதமிழ்\n use Claude Code every .")) << field.string();
  // Backspace takes the last character as a whole.
  key(XK_BackSpace);
  ASSERT_TRUE(textIs(*window, "daysதமி\n use Claude Code every .")) << field.string();
}

// A long dictation: the text view is as tall as its text, opens on its
// first line, and typing at the end scrolls the end into sight.
TEST_F(CorrectLastOnScreenTest, ALongTextGrowsTheViewAndTypingAtTheEndKeepsTheCaretInSight) {
  last_.clear();
  for (int i = 0; i < 40; ++i) last_ += "this is a long dictated sentence number " + std::to_string(i) + ". ";
  last_ += "end";
  auto window = open();
  platform::TextView& field = *window->field();
  ASSERT_GT(field.frame().height(), 400);
  // As wide as its box, so no line runs out of sight on the right.
  EXPECT_EQ(field.frame().width(), field.superview()->frame().width());
  auto target = *platform::x11::TextTarget::of(&field);
  auto inSight = [&](std::size_t index) {
    const platform::Rect caret = target.caretRect(index);
    const platform::Rect visible = target.visibleRect();
    return caret.minY() >= visible.minY() - 0.5 && caret.maxY() <= visible.maxY() + 0.5;
  };
  EXPECT_TRUE(inSight(0)) << "the first line is not shown";
  EXPECT_FALSE(inSight(last_.size()));

  key(XK_End, ControlMask);
  type(" fixed");
  ASSERT_TRUE(textIs(*window, last_ + " fixed"));
  pump(0.2);
  EXPECT_TRUE(inSight(field.string().size())) << "the caret is out of sight";
  platform::writePNG(screenshot(server_->hostFor(*window->window())->id()),
                     (outputFolder() / "correct-last-long-end.png").string());
}

}  // namespace
}  // namespace tavrin
