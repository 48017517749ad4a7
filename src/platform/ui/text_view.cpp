/*
 * Cuts a long text into blocks at newlines and keeps a height for each, measured or guessed from
 * the font. blocks() comes first in each geometry or drawing call: it cuts the text again after
 * setString() and drops the layouts when width, font or colour differ. Heights add up from the
 * text's top, which is how a point, an offset or the visible strip finds its block. Idle turns
 * measure the guessed blocks and ask for layout(), which takes over the exact heights, resizes the
 * view and corrects the scroll position.
 */
#include "platform/ui/text_view.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/clock.h"
#include "platform/run_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/scroll_view.h"

namespace tavrin::platform {
namespace {

// Pango lays out one long text in time that grows faster than its length:
// blocks of a few lines each keep every layout small.
constexpr std::size_t kBlockLines = 32;
// A block is cut at the first newline this far or further from its start, so a single longer line
// stays whole.
constexpr std::size_t kBlockBytes = 4096;
// So much of the text is laid out when first asked, the rest estimated:
// a short text is exact at once.
constexpr std::size_t kAtOnceBytes = 16 * 1024;
// How long one idle turn lays out blocks.
constexpr double kIdleSlice = 0.008;

// Bytes of the form 10xxxxxx continue a UTF-8 character; skipping them counts characters, not
// bytes.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

TextView::TextView() {
  accessibility().role = "textArea";
  accessibility().isElement = true;
}

// Emptying blocks_ makes blocks() cut the new text, and tells layout() that no old block can serve
// as its scroll anchor.
void TextView::setString(std::string s) {
  text_ = std::move(s);
  blocks_.clear();
  accessibility().value = text_;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void TextView::userDidEdit(std::string s) {
  setString(std::move(s));
  if (onTextChange) onTextChange(*this);
}

std::vector<TextView::Block>& TextView::blocks(double width) const {
  // The newline at a cut belongs to neither block: the next one begins a byte after it. 40 short
  // lines give a block of 32 lines and one of 8. Empty text gives one empty block, and a text
  // whose final newline is a cut ends in an empty block, so the list is never empty.
  if (blocks_.empty()) {
    for (std::size_t at = 0;;) {
      std::size_t end = at;
      for (std::size_t lines = 1;; ++lines) {
        const std::size_t newline = text_.find('\n', end);
        if (newline == std::string::npos) {
          end = text_.size();
          break;
        }
        if (lines == kBlockLines || newline - at >= kBlockBytes) {
          end = newline;
          break;
        }
        end = newline + 1;
      }
      blocks_.push_back(Block{at, end, std::nullopt, 0});
      if (end >= text_.size()) break;
      at = end + 1;
    }
    // Callers ask for a width of at least 1, so -1 matches none and the step below fills in the
    // new blocks' heights.
    blocksWidth_ = -1;
  }
  // A layout is built with its width, font and colour, so a change in one of them drops them all;
  // asking at another width costs the same.
  if (width != blocksWidth_ || !(font == blocksFont_) || !(textColor == blocksColor_)) {
    blocksWidth_ = width;
    blocksFont_ = font;
    blocksColor_ = textColor;
    const Size digits = TextLayout::measure("0123456789", font);
    advance_ = digits.width / 10;
    lineHeight_ = digits.height;
    std::size_t bytes = 0;
    for (Block& block : blocks_) {
      block.layout.reset();
      block.shown = bytes < kAtOnceBytes ? laidOut(block).size().height : estimate(block);
      bytes += block.end - block.begin;
    }
  }
  return blocks_;
}

// Lays a block out on first use and keeps the result. It leaves block.shown alone: heights change
// only where the scroll position can follow, in layout().
TextLayout& TextView::laidOut(Block& block) const {
  if (!block.layout) {
    block.layout.emplace(text_.substr(block.begin, block.end - block.begin), font, textColor);
    block.layout->setWidth(blocksWidth_).setWraps(true);
  }
  return *block.layout;
}

// Each line's characters at the font's digit width, wrapped at the width.
double TextView::estimate(const Block& block) const {
  double lines = 0;
  std::size_t characters = 0;
  for (std::size_t i = block.begin; i <= block.end; ++i) {
    if (i == block.end || text_[i] == '\n') {
      // 100 characters of 7 points in a width of 200 make 3.5, so 4 lines; an empty line still
      // counts as 1.
      lines += std::max(1.0, std::ceil(double(characters) * advance_ / std::max(1.0, blocksWidth_)));
      characters = 0;
    } else if (!isContinuation(text_[i])) {
      ++characters;
    }
  }
  return lines * lineHeight_;
}

double TextView::totalHeight() const {
  double sum = 0;
  for (const Block& block : blocks_) sum += block.shown;
  return sum;
}

std::size_t TextView::blockAt(double fromTop, double* top) const {
  double at = 0;
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    // Heights above the text fall in the first block and those below it in the last; a height on a
    // border belongs to the lower block.
    if (fromTop < at + blocks_[i].shown || i + 1 == blocks_.size()) {
      *top = at;
      return i;
    }
    at += blocks_[i].shown;
  }
  *top = 0;
  return 0;
}

std::size_t TextView::blockOf(std::size_t index, double* top) const {
  double at = 0;
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    // The end counts as inside, since the caret can stand before the newline there: with blocks 0
    // to 10 and 11 to 20, offset 10 is in the first.
    if (index <= blocks_[i].end || i + 1 == blocks_.size()) {
      *top = at;
      return i;
    }
    at += blocks_[i].shown;
  }
  *top = 0;
  return 0;
}

bool TextView::isFullyLaidOut() const {
  return std::all_of(blocks_.begin(), blocks_.end(), [](const Block& block) { return block.layout.has_value(); });
}

double TextView::heightForWidth(double width) const {
  double inner = std::max(1.0, width - 2 * textContainerInset.width);
  double h = 0;
  for (Block& block : blocks(inner)) h += block.layout ? block.layout->size().height : block.shown;
  // At least one line high even when empty. The small subtraction keeps rounding noise such as
  // 100.0000001 from becoming 101.
  return std::ceil(std::max(h, font.lineHeight()) + 2 * textContainerInset.height - 1e-6);
}

void TextView::layOutSome(double seconds) {
  const double until = uptime() + seconds;
  for (Block& block : blocks_) {
    if (block.layout) continue;
    // Asking for the size brings the measuring into this time slice. The clock is read after a
    // block, so each call finishes at least one, however slow.
    laidOut(block).size();
    if (uptime() > until) break;
  }
}

void TextView::scheduleIdleLayout() {
  if (idleScheduled_) return;
  idleScheduled_ = true;
  RunLoop::main().async([weak = std::weak_ptr<View>(weak_from_this())] {
    auto view = std::dynamic_pointer_cast<TextView>(weak.lock());
    if (!view) return;
    // Cleared before the work, so that the layout() this turn asks for can queue the next turn
    // while guessed blocks remain.
    view->idleScheduled_ = false;
    view->layOutSome(kIdleSlice);
    view->setNeedsLayout();
  });
}

void TextView::layout() {
  auto* clip = dynamic_cast<ClipView*>(superview());
  if (!clip || clip->frame().width() <= 0) return;
  // The width tracks the clip view's (an autoresized width would add up the clip's growth).
  const double width = clip->frame().width();
  // The line at the top of what is shown stays there: the block it is in and
  // how far down it; with the text just set, as far from the text's top.
  const double shownTop = (isFlipped() ? clip->bounds().minY() - frame().minY()
                                       : frame().maxY() - clip->bounds().maxY()) -
                          textContainerInset.height;
  // The anchor must be found before heightForWidth(), which may replace the heights it is measured
  // with.
  const bool anchored = !blocks_.empty() && blocksWidth_ > 0;
  double top = 0;
  const std::size_t anchor = anchored ? blockAt(shownTop, &top) : 0;
  const double into = std::max(0.0, shownTop - top);
  const double h = heightForWidth(width);
  bool moved = false;
  for (Block& block : blocks_) {
    if (!block.layout) continue;
    const double exact = block.layout->size().height;
    moved = moved || std::abs(exact - block.shown) > 1e-6;
    block.shown = exact;
  }
  if (!isFullyLaidOut()) scheduleIdleLayout();
  const double height = std::max({h, minimumHeight_, clip->frame().height()});
  // An estimate that gave way moves the text below it even when the frame keeps its size, so the
  // scroll position is still corrected then.
  if (!moved && std::abs(height - frame().height()) < 0.5 && std::abs(width - frame().width()) < 0.5) return;
  setFrame(Rect(frame().minX(), frame().minY(), width, height));
  setNeedsDisplay();
  double keptTop = into;
  if (anchored) {
    // A block is drawn from its top whatever its height: the same distance into it.
    keptTop = std::min(into, blocks_[anchor].shown);
    // If the anchor block's top was at 600 and the view showed from 640, 40 is kept; when the
    // blocks above grow by 30, the view shows from 670, the same line.
    for (std::size_t i = 0; i < anchor; ++i) keptTop += blocks_[i].shown;
  }
  keptTop += textContainerInset.height;
  Point origin = clip->bounds().origin;
  origin.y = isFlipped() ? frame().minY() + keptTop : frame().maxY() - keptTop - clip->bounds().height();
  clip->scrollToPoint(origin);
}

Rect TextView::textRect() const { return bounds().insetBy(textContainerInset.width, textContainerInset.height); }

std::size_t TextView::indexAt(Point point) const {
  auto& list = blocks(std::max(1.0, textRect().width()));
  double top = 0;
  Block& block = list[blockAt(point.y, &top)];
  const std::size_t index = laidOut(block).indexAt(Point{point.x, point.y - top});
  // The layout counts from its block's start; the block's begin turns that into an offset of the
  // whole text.
  return std::min(block.begin + index, block.end);
}

Rect TextView::caretRectAt(std::size_t index) const {
  auto& list = blocks(std::max(1.0, textRect().width()));
  double top = 0;
  Block& block = list[blockOf(index, &top)];
  // The clamp puts an offset past the text at its end.
  const Rect caret = laidOut(block).caretRectAt(std::clamp(index, block.begin, block.end) - block.begin);
  return Rect(caret.minX(), caret.minY() + top, caret.width(), caret.height());
}

std::vector<Rect> TextView::rangeRects(std::size_t begin, std::size_t end) const {
  auto& list = blocks(std::max(1.0, textRect().width()));
  std::vector<Rect> out;
  double top = 0;
  for (Block& block : list) {
    // Blocks in the range are laid out even off screen, so selecting a whole long text measures
    // all of it. A range that only touches a block's edge gives from equal to to.
    if (block.end >= begin && block.begin <= end && begin < end) {
      const std::size_t from = std::max(begin, block.begin) - block.begin;
      const std::size_t to = std::min(end, block.end) - block.begin;
      for (const Rect& r : laidOut(block).rangeRects(from, to)) {
        out.emplace_back(r.minX(), r.minY() + top, r.width(), r.height());
      }
    }
    top += block.shown;
  }
  return out;
}

void TextView::draw(GraphicsContext& context) {
  Rect b = bounds();
  if (drawsBackground) context.fillRect(b, backgroundColor ? *backgroundColor : ControlPalette::textBackground());
  Rect inner = textRect();
  if (inner.isEmpty() || text_.empty()) return;
  auto& list = blocks(std::max(1.0, inner.width()));
  // Only the blocks on screen, measured from the text's top.
  const Rect visible = visibleRect();
  // Both are distances down from the text's top, whichever way the view's y axis runs, so they
  // compare directly with the summed heights.
  const double from = isFlipped() ? visible.minY() - inner.minY() : inner.maxY() - visible.maxY();
  const double to = isFlipped() ? visible.maxY() - inner.minY() : inner.maxY() - visible.minY();
  double top = 0;
  bool estimated = false;
  for (Block& block : list) {
    if (top > to) break;
    const double h = block.shown;
    if (top + h >= from) {
      // Must be read before laidOut(), which fills in the layout.
      estimated = estimated || !block.layout;
      const Rect at = isFlipped() ? Rect(inner.minX(), inner.minY() + top, inner.width(), h)
                                  : Rect(inner.minX(), inner.maxY() - top - h, inner.width(), h);
      laidOut(block).draw(context, at);
    }
    top += h;
  }
  // A block drawn at its estimate takes its own height on the next layout.
  if (estimated) scheduleIdleLayout();
}

}  // namespace tavrin::platform
