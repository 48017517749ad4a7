#include "platform/ui/text_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/graphics.h"

namespace tavrin::platform {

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
  double h = text_.empty() ? font.lineHeight() : TextLayout::measure(text_, font, inner, true).height;
  return std::ceil(std::max(h, font.lineHeight()) + 2 * textContainerInset.height - 1e-6);
}

Rect TextView::textRect() const { return bounds().insetBy(textContainerInset.width, textContainerInset.height); }

TextLayout TextView::textLayout() const {
  TextLayout layout(text_, font, textColor);
  layout.setWidth(std::max(1.0, textRect().width())).setWraps(true);
  return layout;
}

void TextView::draw(GraphicsContext& context) {
  Rect b = bounds();
  if (drawsBackground) context.fillRect(b, backgroundColor ? *backgroundColor : ControlPalette::textBackground());
  Rect inner = textRect();
  if (inner.isEmpty() || text_.empty()) return;
  textLayout().draw(context, inner);
}

}  // namespace tavrin::platform
