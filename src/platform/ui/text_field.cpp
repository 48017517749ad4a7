/*
 * Holds a field's text, look and line-breaking settings and turns them into laid-out text for
 * measuring and drawing. textLayout() builds a layout from the current settings; layoutAt() keeps
 * a few of them by width, and the size, baseline and draw methods read from there. A setter that
 * changes what a layout contains must call textChanged(), or the field goes on showing the old
 * one. The factories set up the usual labels and fields, and SecureTextField swaps the shown text
 * for bullets.
 */
#include "platform/ui/text_field.h"

#include <cmath>

#include "platform/ui/graphics.h"

namespace tavrin::platform {

namespace {
// The clipping and wrapping modes have no ellipsis position of their own, so they fall to none.
Truncation truncationFor(LineBreakMode m) {
  switch (m) {
    case LineBreakMode::byTruncatingHead:
      return Truncation::head;
    case LineBreakMode::byTruncatingMiddle:
      return Truncation::middle;
    case LineBreakMode::byTruncatingTail:
      return Truncation::tail;
    default:
      return Truncation::none;
  }
}
// The small slack keeps rounding noise from costing a point: 12.0000001 gives 12, while 12.2 gives
// 13.
double ceilPoint(double v) { return std::ceil(v - 1e-6); }
}  // namespace

TextField::TextField() {
  accessibility().role = "staticText";
  accessibility().isElement = true;
}

TextField::TextField(std::string text) : TextField() { Control::setStringValue(std::move(text)); }

std::shared_ptr<TextField> TextField::labelWithString(std::string text) {
  auto f = std::make_shared<TextField>(std::move(text));
  f->setLineBreakMode(LineBreakMode::byClipping);
  f->setContentHuggingPriority(LayoutPriority::defaultHigh, Orientation::vertical);
  return f;
}

std::shared_ptr<TextField> TextField::wrappingLabelWithString(std::string text) {
  auto f = std::make_shared<TextField>(std::move(text));
  // This and a wrapping line break mode are both needed, since isWrapping() asks for the two
  // together.
  f->setWraps(true);
  f->setLineBreakMode(LineBreakMode::byWordWrapping);
  f->setSelectable(true);
  f->setContentHuggingPriority(LayoutPriority::defaultHigh, Orientation::vertical);
  return f;
}

std::shared_ptr<TextField> TextField::labelWithAttributedString(AttributedText text) {
  auto f = labelWithString("");
  f->setAttributedStringValue(std::move(text));
  return f;
}

std::shared_ptr<TextField> TextField::textFieldWithString(std::string text) {
  auto f = std::make_shared<TextField>(std::move(text));
  f->setEditable(true);
  f->setSelectable(true);
  f->setBezeled(true);
  f->setDrawsBackground(true);
  f->setBackgroundColor(ControlPalette::textBackground());
  f->setLineBreakMode(LineBreakMode::byTruncatingTail);
  f->setUsesSingleLineMode(true);
  f->accessibility().role = "textField";
  f->setContentHuggingPriority(LayoutPriority::defaultHigh, Orientation::vertical);
  return f;
}

void TextField::setStringValue(std::string value) {
  // An attributed value takes precedence in textLayout(), so it has to go for the plain string to
  // show.
  attributed_.reset();
  textChanged();
  Control::setStringValue(std::move(value));
}

void TextField::setFont(Font font) {
  textChanged();
  Control::setFont(std::move(font));
}

void TextField::setAttributedStringValue(AttributedText text) {
  // Copied out first, because text is moved from below.
  std::string plain = text.string();
  textChanged();
  Control::setStringValue(std::move(plain));
  attributed_ = std::move(text);
}

void TextField::setPlaceholderString(std::optional<std::string> p) {
  placeholder_ = std::move(p);
  textChanged();
  invalidateIntrinsicContentSize();
}
void TextField::setTextColor(Color c) {
  // The colour is stored in the kept layouts, so they must go too; the size stays the same, so
  // only a redraw is asked for.
  textColor_ = std::move(c);
  textChanged();
  setNeedsDisplay();
}
void TextField::setBackgroundColor(std::optional<Color> c) {
  background_ = std::move(c);
  setNeedsDisplay();
}
void TextField::setDrawsBackground(bool d) {
  drawsBackground_ = d;
  setNeedsDisplay();
}
void TextField::setBordered(bool b) {
  // Changes the vertical inset alone, not the content width, so the kept layouts stay good.
  bordered_ = b;
  invalidateIntrinsicContentSize();
}
void TextField::setBezeled(bool b) {
  bezeled_ = b;
  invalidateIntrinsicContentSize();
}
void TextField::setLineBreakMode(LineBreakMode m) {
  lineBreak_ = m;
  textChanged();
  invalidateIntrinsicContentSize();
}
void TextField::setMaximumNumberOfLines(int n) {
  maxLines_ = std::max(0, n);
  textChanged();
  invalidateIntrinsicContentSize();
}
void TextField::setPreferredMaxLayoutWidth(double w) {
  // 0 means no preferred width, and a wrapping field then answers heightForWidth() instead.
  preferredMax_ = std::max(0.0, w);
  invalidateIntrinsicContentSize();
}
void TextField::setUsesSingleLineMode(bool s) {
  singleLine_ = s;
  textChanged();
  invalidateIntrinsicContentSize();
}
void TextField::setWraps(bool w) {
  wraps_ = w;
  textChanged();
  invalidateIntrinsicContentSize();
}

bool TextField::isWrapping() const {
  bool breaksLines = lineBreak_ == LineBreakMode::byWordWrapping || lineBreak_ == LineBreakMode::byCharWrapping;
  // A limit of one line rules wrapping out, even for a label made to wrap.
  return wraps_ && breaksLines && !singleLine_ && maxLines_ != 1;
}

void TextField::userDidEdit(std::string text) {
  setStringValue(std::move(text));
  if (onTextChange) onTextChange(*this);
}

TextLayout TextField::textLayout(double width) const {
  std::string shown = displayString();
  // An attributed value, even an empty one, keeps the placeholder away.
  bool placeholder = shown.empty() && !attributed_ && placeholder_;
  // A secure field ignores its attributed value, which would show the text itself in place of the
  // bullets.
  TextLayout layout = attributed_ && !isSecure()
                          ? TextLayout(*attributed_)
                          : TextLayout(placeholder ? *placeholder_ : shown, font(),
                                       placeholder ? ControlPalette::placeholder() : textColor_);
  layout.setWidth(width).setWraps(isWrapping()).setAlignment(alignment());
  layout.setMaxLines(singleLine_ || !wraps_ ? 1 : maxLines_);
  layout.setTruncation(truncationFor(lineBreak_));
  return layout;
}

void TextField::textChanged() { kept_.clear(); }

const TextLayout& TextField::layoutAt(double width) const {
  // alignment() is inherited and no setter here sees it change, so a change is noticed on the next
  // read.
  if (keptAlignment_ != alignment()) {
    kept_.clear();
    keptAlignment_ = alignment();
  }
  for (const KeptLayout& k : kept_) {
    // The reference lasts only while the entry is kept, so callers use it at once and do not store
    // it.
    if (k.width == width) return *k.layout;
  }
  // The natural size, a wrapped size or two and the drawn width: a few suffice.
  constexpr std::size_t kKept = 4;
  // Without wrapping or truncation the width only places the line: another
  // width's layout lends its Pango lines.
  std::shared_ptr<TextLayout> layout;
  if (!kept_.empty() && !isWrapping() && truncationFor(lineBreak_) == Truncation::none) {
    layout = std::make_shared<TextLayout>(*kept_.back().layout);
    layout->setWidth(width);
  } else if (auto placed = width > 0 && isWrapping() ? layoutAt(0).onOneLineAt(width) : std::nullopt) {
    // Text that fits on one line needs no wrapping: 80 points of text at width 200 reuses the
    // unlimited layout. The nested layoutAt(0) goes no deeper, as this branch needs a width above
    // 0.
    layout = std::make_shared<TextLayout>(std::move(*placed));
  } else {
    layout = std::make_shared<TextLayout>(textLayout(width));
  }
  // The entry made first goes first, however lately it was used. The check comes after the nested
  // call, which may have added an entry itself.
  if (kept_.size() >= kKept) kept_.erase(kept_.begin());
  kept_.push_back({width, std::move(layout)});
  return *kept_.back().layout;
}

Size TextField::intrinsicContentSize() const {
  double extraH = 2 * verticalInset();
  if (editable_ && bezeled_) {
    return {kNoIntrinsicMetric, ceilPoint(font().lineHeight()) + extraH};
  }
  Size one = layoutAt(0).size();
  // Text 41.3 points wide gives 42 + 4 = 46.
  double w = ceilPoint(one.width) + 2 * kHorizontalPadding;
  double h = std::max(ceilPoint(one.height), ceilPoint(font().lineHeight())) + extraH;
  if (isWrapping() && preferredMax_ > 0) {
    // A preferred width of 100 wraps the text at 96, so with the padding back the result is at
    // most 100.
    Size wrapped = layoutAt(preferredMax_ - 2 * kHorizontalPadding).size();
    w = std::min(w, ceilPoint(wrapped.width) + 2 * kHorizontalPadding);
    h = std::max(ceilPoint(wrapped.height), ceilPoint(font().lineHeight())) + extraH;
  }
  return {w, h};
}

// With a preferred width the intrinsic size already holds the wrapped height.
bool TextField::hasHeightForWidth() const { return isWrapping() && preferredMax_ <= 0; }

double TextField::heightForWidth(double width) const {
  if (!hasHeightForWidth()) return -1;
  // At least 1, because a width of 0 would mean unlimited and give the height of unwrapped text.
  const double available = std::max(1.0, width - 2 * kHorizontalPadding);
  Size s = layoutAt(available).size();
  return std::max(ceilPoint(s.height), ceilPoint(font().lineHeight())) + 2 * verticalInset();
}

double TextField::firstBaselineOffsetFromTop() const {
  return verticalInset() + layoutAt(std::max(1.0, frame().width() - 2 * kHorizontalPadding)).firstBaseline();
}

double TextField::lastBaselineOffsetFromBottom() const { return verticalInset() + font().descender(); }

Rect TextField::textRect() const {
  Rect b = bounds();
  return Rect(b.minX() + kHorizontalPadding, b.minY() + verticalInset(), b.width() - 2 * kHorizontalPadding,
              b.height() - 2 * verticalInset());
}

void TextField::draw(GraphicsContext& context) {
  Rect b = bounds();
  if (drawsBackground_ && background_) context.fillRect(b, *background_);
  if (bezeled_ || bordered_) {
    // A 1-point stroke is centred on its path, so the half-point inset keeps it wholly inside the
    // bounds.
    Path border = Path::rect(b.insetBy(0.5, 0.5));
    context.stroke(border, ControlPalette::separator(), 1);
  }
  const Rect text = textRect();
  if (text.isEmpty()) return;
  context.save();
  context.clipToRect(b);
  // Set after the background and border are painted, so only the text is dimmed.
  if (!isEnabled()) context.setAlpha(0.5);
  layoutAt(text.width()).draw(context, text);
  context.restore();
}

SecureTextField::SecureTextField() {
  setEditable(true);
  setSelectable(true);
  setBezeled(true);
  setUsesSingleLineMode(true);
  accessibility().role = "textField";
  accessibility().subrole = "secureTextField";
}

std::string SecureTextField::displayString() const {
  std::string out;
  std::string s = stringValue();
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): "aé" is three
    // bytes and gives two bullets.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out += "\u2022";
  }
  return out;
}

}  // namespace tavrin::platform
