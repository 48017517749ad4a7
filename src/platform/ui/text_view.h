// TextView: a multi-line text area (usually inside a scroll view) with a
// string, editable and selectable flags, a font, colours and an inset. Its
// height follows its width so a document view grows with its text: as the
// document of a clip view it is as wide as the clip view and as tall as its
// text, and at least its minimum height and the clip view's.
// The text is laid out in blocks of lines, so a long text opens at once: the
// blocks on screen (and the first few kilobytes) are laid out when asked,
// the others are estimated from the font until idle turns of the main run
// loop lay them out, and only the blocks on screen are drawn. What is shown
// stays where it is as estimates give way. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/control.h"

namespace tavrin::platform {

class TextView : public View {
 public:
  TextView();

  const std::string& string() const { return text_; }
  void setString(std::string s);
  // The user typed: sets the string, then tells onTextChange.
  void userDidEdit(std::string s);
  std::function<void(TextView&)> onTextChange;

  bool isEditable = true;
  bool isSelectable = true;
  bool isRichText = false;
  bool drawsBackground = true;
  Font font = Font::system(Font::kSystemSize);
  Color textColor = ControlPalette::label();
  std::optional<Color> backgroundColor;
  Size textContainerInset{0, 0};

  void setMinimumHeight(double height) { minimumHeight_ = height; }
  bool acceptsFirstResponder() const override { return isEditable || isSelectable; }
  bool isKeyViewCandidate() const override { return isEditable; }
  bool hasHeightForWidth() const override { return true; }
  double heightForWidth(double width) const override;
  void draw(GraphicsContext& context) override;
  void layout() override;

  // Where the text is drawn (the bounds less the inset).
  Rect textRect() const;
  // Editing geometry in the text's box at its width (top-left, y down), in
  // byte offsets of the text: the offset nearest a point, the caret's
  // rectangle at an offset, the rectangles, one per line, that cover a range.
  std::size_t indexAt(Point point) const;
  Rect caretRectAt(std::size_t index) const;
  std::vector<Rect> rangeRects(std::size_t begin, std::size_t end) const;
  // Whether every block is laid out (none estimated).
  bool isFullyLaidOut() const;

 private:
  struct Block {
    std::size_t begin = 0, end = 0;  // the lines' bytes, without the newline after them
    std::optional<TextLayout> layout;
    double shown = 0;  // the height the block takes now
  };
  // Blocks for `width` (the text box's): made anew when the text, the font,
  // the colour or the width changed.
  std::vector<Block>& blocks(double width) const;
  TextLayout& laidOut(Block& block) const;
  double estimate(const Block& block) const;
  // The block holding a height from the top, and its top.
  std::size_t blockAt(double fromTop, double* top) const;
  std::size_t blockOf(std::size_t index, double* top) const;
  double totalHeight() const;
  void layOutSome(double seconds);
  void scheduleIdleLayout();

  std::string text_;
  double minimumHeight_ = 0;
  mutable std::vector<Block> blocks_;
  mutable double blocksWidth_ = -1;
  mutable Font blocksFont_;
  mutable Color blocksColor_;
  mutable double advance_ = 0, lineHeight_ = 0;  // the font's, for estimates
  bool idleScheduled_ = false;
};

}  // namespace tavrin::platform
