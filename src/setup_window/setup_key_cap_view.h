// SetupKeyCapView: one keyboard key drawn with a short label (the dictation
// shortcut, the platform's cap text such as "Super"). With an `onClick` action it behaves as a
// button: hover and press looks, a pointing-hand cursor rectangle, a tracking
// area while the window is key, the button role for accessibility; a release
// outside the bounds cancels the click. Without an action it is a picture and
// its mouse handlers answer false (the event is the superview's to handle).
// Draws unflipped (y up). Main thread only; shared with the settings window's
// Try page.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/cursor.h"
#include "platform/ui/mouse_event.h"
#include "platform/ui/view.h"

namespace tavrin {

class SetupKeyCapView : public platform::View {
 public:
  static constexpr double labelSize = 11.5;
  static constexpr double minimumWidth = 86;
  static constexpr double height = 44;

  SetupKeyCapView();
  explicit SetupKeyCapView(const platform::Rect& frame);

  const std::string& text() const { return text_; }
  void setText(std::string text);
  bool highlighted = false;
  platform::Color edgeColor;
  platform::Color faceColor;
  platform::Color textColor;
  platform::Color ringColor;

  const std::function<void()>& onClick() const { return onClick_; }
  // Makes the cap clickable (or a picture again) at once for accessibility and the cursor.
  void setOnClick(std::function<void()> action);
  bool hovering() const { return hovering_; }
  bool pressed() const { return pressed_; }

  platform::Size intrinsicContentSize() const override;
  void draw(platform::GraphicsContext& context) override;
  void updateTrackingAreas();
  const std::vector<platform::TrackingArea>& trackingAreas() const { return trackingAreas_; }
  void resetCursorRects();
  const std::vector<std::pair<platform::Rect, platform::Cursor>>& cursorRects() const { return cursorRects_; }
  void mouseEntered(const platform::MouseEvent& event) override;
  void mouseExited(const platform::MouseEvent& event) override;
  // A cap without an action leaves the press and the release to the superview.
  void mouseDown(const platform::MouseEvent& event) override;
  void mouseUp(const platform::MouseEvent& event) override;
  bool accessibilityPerformPress() override;

 private:
  void setDefaults();

  std::string text_;
  std::function<void()> onClick_;
  bool hovering_ = false;
  bool pressed_ = false;
  std::vector<platform::TrackingArea> trackingAreas_;
  std::vector<std::pair<platform::Rect, platform::Cursor>> cursorRects_;
};

}  // namespace tavrin
