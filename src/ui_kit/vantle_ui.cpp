/*
 * Builds the small view pieces that screens are assembled from, plus two value helpers. Labels,
 * spacers and stacks get their layout from content priorities and stack settings, while fill and
 * card tie views together with activated constraints. Where the caller names no colour, label and
 * card fall back to the fixed dark palette. Nothing is kept between calls, so the caller holds the
 * returned views and decides where they go.
 */
#include "ui_kit/vantle_ui.h"

#include <algorithm>

#include "ui_kit/theme.h"

namespace tavrin {

using platform::Orientation;
using platform::StackAlignment;
using platform::StackView;
using platform::View;

namespace VantleUI {

std::shared_ptr<platform::TextField> label(const std::string& text, double size, platform::FontWeight weight,
                                           std::optional<platform::Color> color, bool wraps) {
  auto field = wraps ? platform::TextField::wrappingLabelWithString(text) : platform::TextField::labelWithString(text);
  field->setFont(platform::Font::system(size, weight));
  field->setTextColor(color ? *color : VantlePalette::text());
  field->setDrawsBackground(false);
  field->setBackgroundColor(std::nullopt);
  field->setSelectable(false);
  if (wraps) field->setContentCompressionResistancePriority(250, Orientation::horizontal);
  return field;
}

namespace {

std::shared_ptr<StackView> stack(const ViewList& views, double spacing, Orientation orientation,
                                 StackAlignment alignment) {
  auto s = std::make_shared<StackView>(views);
  s->setOrientation(orientation);
  s->setAlignment(alignment);
  s->setSpacing(spacing);
  return s;
}

}  // namespace

std::shared_ptr<StackView> vstack(const ViewList& views, double spacing) {
  return stack(views, spacing, Orientation::vertical, StackAlignment::leading);
}

std::shared_ptr<StackView> hstack(const ViewList& views, double spacing) {
  return stack(views, spacing, Orientation::horizontal, StackAlignment::centerY);
}

std::shared_ptr<View> spacer() {
  auto view = std::make_shared<View>();
  // Only the horizontal axis is loosened, so the view gives way to its neighbours in an hstack but
  // gains no such stretch in a vstack.
  view->setContentHuggingPriority(1, Orientation::horizontal);
  view->setContentCompressionResistancePriority(1, Orientation::horizontal);
  return view;
}

void fill(const ViewList& views, View& container) {
  std::vector<platform::ConstraintPtr> constraints;
  for (const auto& view : views) {
    // Null entries are skipped, so optional rows can stay in the list. Each view must already
    // share a hierarchy with the container, since a constraint needs a common ancestor when it is
    // activated.
    if (view) constraints.push_back(view->widthAnchor().constraintEqualTo(container.widthAnchor()));
  }
  platform::LayoutConstraint::activate(constraints);
}

std::shared_ptr<View> card(std::shared_ptr<View> content, std::optional<platform::Color> fill,
                           std::optional<platform::Color> border, platform::EdgeInsets inset,
                           std::shared_ptr<View> box) {
  if (!box) box = std::make_shared<View>();
  const platform::Appearance& now = platform::Appearance::current();
  platform::LayerStyle& layer = box->layer();
  // The layer gets plain colours, so a light and dark pair is settled here and a later appearance
  // change does not recolour the card.
  layer.backgroundColor = (fill ? *fill : VantlePalette::surface()).resolvedFor(now);
  layer.borderColor = (border ? *border : VantlePalette::border()).resolvedFor(now);
  layer.borderWidth = 1;
  layer.cornerRadius = 14;
  // Otherwise the autoresizing mask would add constraints that clash with the four pins below. The
  // right and bottom insets are negated there to point inwards: at 18 a side, a 300-point box
  // leaves its content 264 points.
  content->setTranslatesAutoresizingMaskIntoConstraints(false);
  box->addSubview(content);
  platform::LayoutConstraint::activate({
      content->leadingAnchor().constraintEqualTo(box->leadingAnchor(), inset.left),
      content->trailingAnchor().constraintEqualTo(box->trailingAnchor(), -inset.right),
      content->topAnchor().constraintEqualTo(box->topAnchor(), inset.top),
      content->bottomAnchor().constraintEqualTo(box->bottomAnchor(), -inset.bottom),
  });
  return box;
}

}  // namespace VantleUI

// Shrinks the size first, then moves the origin, because the right and top limits depend on the
// final size. With visible x from 0 to 1440, a 500-wide frame at 1200 moves to 940. As the size
// fits by then, the outer max only acts on a frame lying too far left or low.
platform::Rect settingsFrame(const platform::Rect& frame, const platform::Rect& visible) {
  double width = std::min(visible.width(), frame.width());
  double height = std::min(visible.height(), frame.height());
  double x = std::max(visible.minX(), std::min(visible.maxX() - width, frame.minX()));
  double y = std::max(visible.minY(), std::min(visible.maxY() - height, frame.minY()));
  return platform::Rect(x, y, width, height);
}

std::optional<platform::Image> tintedSymbol(const std::string& name, double size, const platform::Color& color) {
  auto symbol = platform::Image::symbol(name, size, platform::FontWeight::regular);
  if (!symbol) return std::nullopt;
  return symbol->tinted(color);
}

}  // namespace tavrin
