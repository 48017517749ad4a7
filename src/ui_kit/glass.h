// Glass drawing for rounded surfaces: neutral glass (faint fill, a shine
// along the visual top, a thin outline) that follows light and dark, and
// lime glass (vertical lime gradient, white sheen, darker rim and a bright
// upper rim) that looks the same in both. Both draw into the context of a
// view's draw pass in that view's coordinates; `flipped` is the view's
// isFlipped so the shine always lands at the visual top. Lines stay half a
// point inside the rectangle.
// GlassBox: a plain view that shows neutral glass over its bounds.
#pragma once

#include "platform/ui/graphics.h"
#include "platform/ui/view.h"

namespace tavrin {

void drawGlass(platform::GraphicsContext& context, const platform::Rect& rect, double radius, bool flipped);
void drawLimeGlass(platform::GraphicsContext& context, const platform::Rect& rect, double radius, bool flipped);

class GlassBox : public platform::View {
 public:
  static constexpr double kDefaultRadius = 12;

  GlassBox() = default;
  explicit GlassBox(const platform::Rect& frame) : View(frame) {}

  double radius() const { return radius_; }
  void setRadius(double radius) {
    radius_ = radius;
    setNeedsDisplay();
  }

  void draw(platform::GraphicsContext& context) override;
  void viewDidChangeEffectiveAppearance() override { setNeedsDisplay(); }

 private:
  double radius_ = kDefaultRadius;
};

}  // namespace tavrin
