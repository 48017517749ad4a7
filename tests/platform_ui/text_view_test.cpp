// A text view in a scroll view with a text long enough to be laid out in
// blocks over idle turns: the document ends up exactly as tall as its text
// laid out line by line, the line at the top of what is shown stays there
// while estimates give way, the end of the text can be scrolled to and is
// drawn there, and a short text is exact from the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "platform/run_loop.h"
#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_view.h"
#include "platform/ui/window.h"

namespace tavrin::platform {
namespace {

struct NoticesBox {
  std::unique_ptr<Window> window = std::make_unique<Window>(Rect(0, 0, 540, 320), WindowStyle::titled);
  std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect(20, 20, 500, 280));
  std::shared_ptr<TextView> text = std::make_shared<TextView>();

  explicit NoticesBox(const std::string& body) {
    scroll->hasVerticalScroller = true;
    text->setFrame(scroll->bounds());
    text->isEditable = false;
    text->font = Font::monospaced(12);
    text->setString(body);
    scroll->setDocumentView(text);
    window->contentView()->addSubview(scroll);
    window->layoutIfNeeded();
  }
  ClipView& clip() const { return *scroll->contentView(); }
  // How far below the text's top the shown part begins.
  double shownTop() const { return text->frame().maxY() - clip().bounds().maxY(); }
  void scrollToTop(double fromTop) { clip().scrollToPoint({0, text->frame().height() - fromTop - clip().bounds().height()}); }
};

// Lines of three kinds: short, empty and long enough to wrap at 500 points.
std::string longText(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    if (i % 7 == 3) {
      text += "\n";
    } else if (i % 5 == 0) {
      text += "Line " + std::to_string(i) + ": " + std::string(180, 'w') + " and " + std::string(90, 'x') + "\n";
    } else {
      text += "Line " + std::to_string(i) + " Permission is hereby granted, free of charge.\n";
    }
  }
  return text + "The last line";
}

// Each line laid out on its own: how tall the text is.
double linesHeight(const std::string& text, const Font& font, double width) {
  double height = 0;
  for (std::size_t at = 0;;) {
    const std::size_t newline = text.find('\n', at);
    TextLayout line(text.substr(at, newline == std::string::npos ? std::string::npos : newline - at), font);
    height += line.setWidth(width).setWraps(true).size().height;
    if (newline == std::string::npos) return height;
    at = newline + 1;
  }
}

std::size_t lineOf(const std::string& text, std::size_t index) {
  return std::size_t(std::count(text.begin(), text.begin() + long(std::min(index, text.size())), '\n'));
}

TEST(TextViewLongText, ScrollsOverTheWholeTextAsItsBlocksAreLaidOut) {
  RunLoop loop;
  MainRunLoopOverride main(loop);
  const std::string body = longText(1500);
  NoticesBox panel(body);
  ASSERT_FALSE(panel.text->isFullyLaidOut()) << "the whole text was laid out before it showed";

  // Part way down before the rest is laid out: that line stays on top.
  panel.scrollToTop(panel.text->frame().height() * 0.6);
  const double top = panel.shownTop();
  const std::size_t lineOnTop = lineOf(body, panel.text->indexAt(Point{1, top + 1}));
  ASSERT_GT(lineOnTop, 500U);
  for (int turn = 0; turn < 10000 && !panel.text->isFullyLaidOut(); ++turn) {
    loop.drain();
    panel.window->layoutIfNeeded();
  }
  loop.drain();
  panel.window->layoutIfNeeded();
  ASSERT_TRUE(panel.text->isFullyLaidOut());
  EXPECT_NEAR(panel.text->frame().height(), std::ceil(linesHeight(body, panel.text->font, 500)), 1.0);
  EXPECT_EQ(lineOf(body, panel.text->indexAt(Point{1, panel.shownTop() + 1})), lineOnTop)
      << "what was shown moved as the blocks above it were laid out";

  // The end: the last line's caret is inside what is shown, and drawn there.
  panel.clip().scrollToPoint({0, -1e9});
  panel.window->layoutIfNeeded();
  const Rect last = panel.text->caretRectAt(body.size());
  EXPECT_GE(last.minY(), panel.shownTop() - 0.5);
  EXPECT_LE(last.maxY(), panel.shownTop() + panel.clip().bounds().height() + 0.5);
  const Bitmap picture = renderView(*panel.window->frameView(), 1.0);
  int ink = 0;
  for (int y = 0; y < picture.pixelHeight(); ++y) {
    for (int x = 0; x < picture.pixelWidth(); ++x) ink += picture.pixel(x, y).r < 128 ? 1 : 0;
  }
  EXPECT_GT(ink, 100) << "nothing drawn at the end of the text";

  // A selection and a click map through the blocks to the text's offsets.
  const std::size_t lastLine = body.rfind('\n') + 1;
  EXPECT_EQ(panel.text->indexAt(Point{0, last.midY()}), lastLine);
  EXPECT_EQ(panel.text->rangeRects(lastLine, body.size()).size(), 1U);
}

// Typing sets the whole text anew: what was shown stays as far from the top.
TEST(TextViewLongText, ANewTextKeepsWhatWasShownWhereItWas) {
  RunLoop loop;
  MainRunLoopOverride main(loop);
  const std::string body = longText(600);
  NoticesBox panel(body);
  panel.scrollToTop(3000);
  const double before = panel.text->frame().height();
  panel.text->setString(body + "\nOne more line");
  panel.text->setNeedsLayout();
  panel.window->layoutIfNeeded();
  EXPECT_GT(panel.text->frame().height(), before) << "no layout ran";
  EXPECT_NEAR(panel.shownTop(), 3000, 0.5);
}

TEST(TextViewLongText, AShortTextIsExactAtOnce) {
  const std::string body = longText(60);
  NoticesBox panel(body);
  EXPECT_TRUE(panel.text->isFullyLaidOut());
  EXPECT_NEAR(panel.text->frame().height(), std::ceil(linesHeight(body, panel.text->font, 500)), 1.0);
}

}  // namespace
}  // namespace tavrin::platform
