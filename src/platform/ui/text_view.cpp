#include "platform/ui/text_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/graphics.h"
#include "platform/ui/scroll_view.h"

namespace tavrin::platform {
namespace {

TextLayout wrapped(const std::string& text, const Font& font, const Color& color, double width) {
  TextLayout layout(text, font, color);
  layout.setWidth(width).setWraps(true);
  return layout;
}

}  // namespace

TextView::TextView() {
  accessibility().role = "textArea";
  accessibility().isElement = true;
}

void TextView::setString(std::string s) {
  text_ = std::move(s);
  accessibility().value = text_;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void TextView::userDidEdit(std::string s) {
  setString(std::move(s));
  if (onTextChange) onTextChange(*this);
}

double TextView::heightForWidth(double width) const {
  double inner = std::max(1.0, width - 2 * textContainerInset.width);
  // Measured with the layout it is drawn with, so a long text is shaped once for both.
  double h = text_.empty() ? font.lineHeight() : wrapped(text_, font, textColor, inner).size().height;
  return std::ceil(std::max(h, font.lineHeight()) + 2 * textContainerInset.height - 1e-6);
}

void TextView::layout() {
  auto* clip = dynamic_cast<ClipView*>(superview());
  if (!clip || clip->frame().width() <= 0) return;
  // The width tracks the clip view's (an autoresized width would add up the clip's growth).
  const double width = clip->frame().width();
  const double height = std::max({heightForWidth(width), minimumHeight_, clip->frame().height()});
  const double grown = height - frame().height();
  if (std::abs(grown) < 0.5 && std::abs(width - frame().width()) < 0.5) return;
  setFrame(Rect(frame().minX(), frame().minY(), width, height));
  // The text hangs from the top: what was shown stays where it was.
  Point origin = clip->bounds().origin;
  if (!isFlipped()) origin.y += grown;
  clip->scrollToPoint(origin);
}

Rect TextView::textRect() const { return bounds().insetBy(textContainerInset.width, textContainerInset.height); }

TextLayout TextView::textLayout() const { return wrapped(text_, font, textColor, std::max(1.0, textRect().width())); }

void TextView::draw(GraphicsContext& context) {
  Rect b = bounds();
  if (drawsBackground) context.fillRect(b, backgroundColor ? *backgroundColor : ControlPalette::textBackground());
  Rect inner = textRect();
  if (inner.isEmpty() || text_.empty()) return;
  textLayout().draw(context, inner);
}

}  // namespace tavrin::platform
