// Text measuring and drawing over Pango with the pinned fonts.
// AttributedText: runs of UTF-8 text, each with a font, a colour (resolved
// against the context's appearance when drawn), underline and an optional
// link and the paragraph's tab stops. TextLayout lays it out at a width: wrapping by words, or one line;
// at most N lines; truncated with an ellipsis at the head, middle or tail;
// aligned. Sizes are in points, unrounded. Drawing at a point uses the
// layout box's top-left corner in flipped contexts and its bottom-left
// corner in unflipped ones, so text is always upright.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

namespace tavrin::platform {

class GraphicsContext;

enum class TabAlignment { left, right, center };

// A tab stop of the paragraph: a tab moves the text after it so that it
// starts (left), ends (right) or is centred at `location` points.
struct TabStop {
  double location = 0;
  TabAlignment alignment = TabAlignment::left;
  bool operator==(const TabStop&) const = default;
};

struct TextAttributes {
  Font font;
  Color color = Color::black();
  bool underline = false;
  std::string link;  // empty: not a link
  std::optional<Color> underlineColor;  // none: the text colour
  // The paragraph's tab stops; a layout takes those of its first run that has
  // any. None: the default stops.
  std::vector<TabStop> tabStops;
};

struct TextRun {
  std::string text;
  TextAttributes attributes;
};

class AttributedText {
 public:
  AttributedText() = default;
  AttributedText(std::string text, TextAttributes attributes) { append(std::move(text), std::move(attributes)); }
  AttributedText& append(std::string text, TextAttributes attributes);
  const std::vector<TextRun>& runs() const { return runs_; }
  std::string string() const;
  bool empty() const;

 private:
  std::vector<TextRun> runs_;
};

enum class TextAlignment { left, center, right, justified, natural };
enum class Truncation { none, head, middle, tail };

class TextLayout {
 public:
  explicit TextLayout(AttributedText text);
  TextLayout(const std::string& text, const Font& font, const Color& color = Color::black());

  // Layout width in points; 0 or less means unlimited.
  TextLayout& setWidth(double width);
  TextLayout& setWraps(bool wraps);
  TextLayout& setMaxLines(int maxLines);  // 0: no limit
  TextLayout& setTruncation(Truncation truncation);
  TextLayout& setAlignment(TextAlignment alignment);

  const AttributedText& text() const { return text_; }
  double width() const { return width_; }

  // Size of the laid-out text (the used width, not the layout width).
  Size size() const;
  int lineCount() const;
  // Distance from the top of the box to the first line's baseline.
  double firstBaseline() const;
  bool isTruncated() const;

  void draw(GraphicsContext& context, Point origin) const;
  // Draws from the top of `rect` (its visual top in either orientation).
  void draw(GraphicsContext& context, const Rect& rect) const;

  // This layout placed at `width` when its one line fits there, so a wrapping
  // text need not be shaped again: the copy shares the Pango lines and is
  // aligned by hand. Empty when the text would wrap, truncates or runs right
  // to left (Pango aligns such a paragraph itself).
  std::optional<TextLayout> onOneLineAt(double width) const;

  // The link under a point relative to the box's top-left (y down).
  std::optional<std::string> linkAt(Point point) const;

  // Editing geometry, relative to the box's top-left (y down), in byte
  // offsets of the text. The offset nearest a point (a point past a line's
  // end gives that line's end); the caret's line-high rectangle (zero width)
  // at an offset; the rectangles, one per line, that cover a range.
  std::size_t indexAt(Point point) const;
  Rect caretRectAt(std::size_t index) const;
  std::vector<Rect> rangeRects(std::size_t begin, std::size_t end) const;

  // Byte range of one run in the layout's text.
  struct RunRange {
    unsigned start;
    unsigned end;
  };

  // One-line (or wrapped at `width`) size of plain text.
  static Size measure(const std::string& text, const Font& font, double width = 0, bool wraps = false);

 private:
  struct Pango;
  Pango& pango() const;
  std::string shapingKey() const;
  void invalidate() { pango_.reset(); }
  bool pangoUsesWidth() const;
  double alignmentOffset() const;
  void drawTopLeft(GraphicsContext& context, double x, double top, bool flipped) const;
  void drawColouredUnderlines(GraphicsContext& context, const std::vector<RunRange>& ranges) const;

  AttributedText text_;
  double width_ = 0;
  bool wraps_ = false;
  int maxLines_ = 0;
  Truncation truncation_ = Truncation::none;
  TextAlignment alignment_ = TextAlignment::natural;
  mutable std::shared_ptr<Pango> pango_;
};

}  // namespace tavrin::platform
