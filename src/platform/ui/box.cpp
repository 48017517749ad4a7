/*
 * Draws a container as a one-point line or as a rounded shape with fill and border, and keeps one
 * content view inside its margins. Whether a separator runs across or down is read from its
 * current size, both when measuring and when drawing, so it turns with the frame. The effect view
 * paints a single colour chosen by its material.
 */
#include "platform/ui/box.h"

#include "platform/ui/graphics.h"

namespace tavrin::platform {

Box::Box() { setContentView(std::make_shared<View>()); }

std::shared_ptr<Box> Box::separator() {
  auto b = std::make_shared<Box>();
  b->setBoxType(BoxType::separator);
  return b;
}

void Box::setBoxType(BoxType t) {
  type_ = t;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void Box::setContentView(std::shared_ptr<View> view) {
  // Without this the replaced view would remain a subview beneath the new one.
  if (content_) content_->removeFromSuperview();
  content_ = std::move(view);
  if (!content_) return;
  // The margins are read only at this moment; from here on the autoresizing mask makes the view
  // follow the box. Changing contentViewMargins later does not move it.
  content_->setFrame(bounds().insetBy(contentViewMargins.width, contentViewMargins.height));
  content_->setAutoresizingMask(Autoresizing::width | Autoresizing::height);
  addSubview(content_);
}

Size Box::intrinsicContentSize() const {
  if (type_ != BoxType::separator) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
  // A separator is a line across its longer side.
  if (frame().height() > frame().width()) return {1, kNoIntrinsicMetric};
  return {kNoIntrinsicMetric, 1};
}

void Box::draw(GraphicsContext& context) {
  Rect b = bounds();
  if (isTransparent) return;
  if (type_ == BoxType::separator) {
    // A square counts as horizontal, as in intrinsicContentSize. In bounds of 100 by 5 the line
    // covers y 2 to 3.
    Rect line = b.height() > b.width() ? Rect(b.midX() - 0.5, b.minY(), 1, b.height())
                                       : Rect(b.minX(), b.midY() - 0.5, b.width(), 1);
    context.fillRect(line, ControlPalette::separator());
    return;
  }
  // A stroke is centred on its path, so insetting by half the border width keeps the whole border
  // within the bounds.
  Path shape = Path::roundedRect(b.insetBy(borderWidth / 2, borderWidth / 2), cornerRadius);
  // fillColor has an effect on custom boxes only; primary ones get a faint tint instead.
  if (type_ == BoxType::custom && fillColor) context.fill(shape, *fillColor);
  if (type_ == BoxType::primary) context.fill(shape, ControlPalette::separator().withAlpha(0.04));
  if (borderWidth > 0) context.stroke(shape, borderColor ? *borderColor : ControlPalette::separator(), borderWidth);
}

Color VisualEffectView::materialColor() const {
  switch (material) {
    case VisualEffectMaterial::hudWindow:
      return Color::srgb(0.1, 0.1, 0.1, 0.85);
    case VisualEffectMaterial::menu:
    case VisualEffectMaterial::popover:
      return Color::dynamic(Color::srgb(0.96, 0.96, 0.96, 0.94), Color::srgb(0.16, 0.16, 0.16, 0.94));
    // Every material not named above shares the window background.
    default:
      return ControlPalette::windowBackground();
  }
}

void VisualEffectView::draw(GraphicsContext& context) { context.fillRect(bounds(), materialColor()); }

}  // namespace tavrin::platform
