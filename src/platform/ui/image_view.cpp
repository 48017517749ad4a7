/*
 * Keeps an optional image and tint, and works out placement afresh at each draw. A new image
 * invalidates both the intrinsic size and the display, while a new tint needs only a redraw.
 */
#include "platform/ui/image_view.h"

#include <algorithm>

#include "platform/ui/graphics.h"

namespace tavrin::platform {

ImageView::ImageView() {
  accessibility().role = "image";
}

ImageView::ImageView(std::optional<Image> image) : ImageView() { image_ = std::move(image); }

std::shared_ptr<ImageView> ImageView::withSymbol(const std::string& name, double pointSize, FontWeight weight) {
  return std::make_shared<ImageView>(Image::symbol(name, pointSize, weight));
}

void ImageView::setImage(std::optional<Image> image) {
  image_ = std::move(image);
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void ImageView::setContentTintColor(std::optional<Color> c) {
  tint_ = std::move(c);
  setNeedsDisplay();
}

Size ImageView::intrinsicContentSize() const {
  // Without an image the view states no natural size, rather than a size of zero.
  if (!image_) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
  return image_->size();
}

// The result is centred in the bounds. A 40x20 image in 100x10 bounds has fit min(2.5, 0.5) = 0.5,
// giving 20x10 at 40 from the left edge. In 100x100 bounds fit is 2.5: proportionallyDown stays at
// 40x20, proportionallyUpOrDown gives 100x50.
Rect ImageView::imageRect() const {
  Rect b = bounds();
  if (!image_) return Rect();
  Size s = image_->size();
  if (imageScaling == ImageScaling::axesIndependently) return b;
  double k = 1;
  if (s.width > 0 && s.height > 0) {
    double fit = std::min(b.width() / s.width, b.height() / s.height);
    if (imageScaling == ImageScaling::proportionallyUpOrDown) k = fit;
    if (imageScaling == ImageScaling::proportionallyDown) k = std::min(1.0, fit);
  }
  double w = s.width * k, h = s.height * k;
  return Rect(b.midX() - w / 2, b.midY() - h / 2, w, h);
}

void ImageView::draw(GraphicsContext& context) {
  if (!image_) return;
  Rect r = imageRect();
  if (image_->isTemplate()) {
    image_->tinted(tint_ ? *tint_ : ControlPalette::label()).draw(context, r);
  } else {
    image_->draw(context, r);
  }
}

}  // namespace tavrin::platform
