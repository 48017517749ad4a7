/*
 * Draws a key cap as an edge plate with a face on top and, when it has a click action, runs that
 * action on a release inside the bounds. The mouse handlers set the hover and press flags and ask
 * for a redraw, and draw turns the flags into tint, ring width and offset. Whether an action is
 * set decides the accessibility role, the cursor rectangle and the tracking area.
 */
#include "setup_window/setup_key_cap_view.h"

#include <cmath>

#include "platform/keyboard/key_words.h"
#include "platform/ui/font.h"
#include "platform/ui/graphics.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/window.h"
#include "ui_kit/theme.h"

namespace tavrin {

using platform::Color;
using platform::Path;
using platform::Rect;

namespace {

constexpr double cornerRadius = 7;
// Active only while the window is key (the AppKit option value).
constexpr unsigned activeInKeyWindow = 0x20;

platform::Font labelFont() { return platform::Font::system(SetupKeyCapView::labelSize); }

}  // namespace

SetupKeyCapView::SetupKeyCapView() { setDefaults(); }

SetupKeyCapView::SetupKeyCapView(const Rect& frame) : View(frame) { setDefaults(); }

void SetupKeyCapView::setDefaults() {
  text_ = platform::KeyWords::capText(platform::ModifierName::command);
  edgeColor = Color::srgb(14 / 255.0, 16 / 255.0, 14 / 255.0);
  faceColor = Color::srgb(38 / 255.0, 43 / 255.0, 38 / 255.0);
  textColor = VantlePalette::text();
  ringColor = VantlePalette::accent();
}

void SetupKeyCapView::setText(std::string text) {
  text_ = std::move(text);
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
}

void SetupKeyCapView::setOnClick(std::function<void()> action) {
  onClick_ = std::move(action);
  const bool clickable = static_cast<bool>(onClick_);
  accessibility().isElement = clickable;
  accessibility().role = clickable ? "button" : "";
  // A picture has no button looks, so flags left from its time as a button are dropped.
  if (!clickable) {
    hovering_ = false;
    pressed_ = false;
  }
  resetCursorRects();
  if (platform::Window* w = window()) w->invalidateCursorRectsForView(this);
}

platform::Size SetupKeyCapView::intrinsicContentSize() const {
  const double labelWidth = platform::TextLayout::measure(text_, labelFont()).width;
  // A label 70.3 wide gives 94.3, rounded up to 95; one 50 wide gives 74 and so takes the minimum
  // of 86.
  return {std::max(minimumWidth, std::ceil(labelWidth + 24)), height};
}

void SetupKeyCapView::draw(platform::GraphicsContext& context) {
  // The inset leaves one unit all round: the edge plate shifts down into it, and half of a 2-wide
  // ring falls outside the face's outline.
  const Rect r = bounds().insetBy(1, 1);
  const double p = pressed_ ? 1 : 0;
  context.fill(Path::roundedRect(r.offsetBy(0, -1), cornerRadius), edgeColor);
  // With y up, the face starts 2 above the bottom of r when idle and 1 above when pressed, so a
  // press lowers it by one. The label drops by the same p.
  const Rect face(r.minX(), r.minY() + 1 + (1 - p), r.width(), r.height() - 2);
  Path facePath = Path::roundedRect(face, cornerRadius);
  context.fill(facePath, faceColor);
  if (pressed_) {
    context.fill(facePath, Color::black().withAlpha(0.1));
  } else if (hovering_) {
    context.fill(facePath, Color::white().withAlpha(0.06));
  }
  if (highlighted) context.stroke(facePath, ringColor, hovering_ ? 2 : 1.5);
  platform::TextLayout label(text_, labelFont(), textColor);
  const double labelWidth = label.size().width;
  label.draw(context, platform::Point{r.maxX() - labelWidth - 8, r.minY() + 6 - p});
}

void SetupKeyCapView::updateTrackingAreas() {
  // Cleared first, so repeated calls don't pile up areas and a cap without an action ends with
  // none.
  trackingAreas_.clear();
  if (!onClick_) return;
  trackingAreas_.push_back(platform::TrackingArea{
      bounds(), platform::TrackingOptions::mouseEnteredAndExited | activeInKeyWindow |
                    platform::TrackingOptions::inVisibleRect});
}

void SetupKeyCapView::resetCursorRects() {
  cursorRects_.clear();
  if (onClick_) cursorRects_.emplace_back(bounds(), platform::Cursor::pointingHand);
}

void SetupKeyCapView::mouseEntered(const platform::MouseEvent&) {
  hovering_ = true;
  setNeedsDisplay();
}

void SetupKeyCapView::mouseExited(const platform::MouseEvent&) {
  hovering_ = false;
  // This ends only the press look: mouseUp decides the click by where the release lands, not by
  // this flag.
  pressed_ = false;
  setNeedsDisplay();
}

void SetupKeyCapView::mouseDown(const platform::MouseEvent& event) {
  if (!onClick_) return View::mouseDown(event);
  pressed_ = true;
  setNeedsDisplay();
}

void SetupKeyCapView::mouseUp(const platform::MouseEvent& event) {
  if (!onClick_) return View::mouseUp(event);
  const platform::Point location = convertPoint(event.locationInWindow, nullptr);
  // Cleared before the action runs, so the action finds the cap already released.
  pressed_ = false;
  setNeedsDisplay();
  if (bounds().contains(location)) {
    // The action may replace the cap's own action; run a copy.
    auto action = onClick_;
    action();
  }
}

bool SetupKeyCapView::accessibilityPerformPress() {
  if (!onClick_) return false;
  // Copied as in mouseUp: an action that calls setOnClick would otherwise replace the function
  // while it is running.
  auto action = onClick_;
  action();
  return true;
}

}  // namespace tavrin
