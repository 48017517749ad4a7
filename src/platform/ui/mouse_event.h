// MouseEvent and TrackingArea: what a view's pointer handlers receive. A
// window server on a real display makes them from its input; elsewhere the
// desktop stand-in or a test builds one and hands it straight to a handler. A tracking area is recorded state:
// the options a view asked for, read by tests.
#pragma once

#include "platform/ui/geometry.h"

namespace tavrin::platform {

enum class MouseEventType { leftMouseDown = 1, leftMouseUp = 2, mouseMoved = 5, leftMouseDragged = 6,
                            mouseEntered = 8, mouseExited = 9, cursorUpdate = 17, scrollWheel = 22 };

struct MouseEvent {
  MouseEventType type = MouseEventType::mouseMoved;
  // In the window's base coordinates (y up).
  Point locationInWindow;
  unsigned modifierFlags = 0;
  double timestamp = 0;
  int clickCount = 1;
  double pressure = 1.0;
  // Scrolling, in points (positive: content moves right and down into view).
  double scrollingDeltaX = 0;
  double scrollingDeltaY = 0;
};

namespace TrackingOptions {
inline constexpr unsigned mouseEnteredAndExited = 0x01;
inline constexpr unsigned mouseMoved = 0x02;
inline constexpr unsigned cursorUpdate = 0x04;
inline constexpr unsigned activeAlways = 0x80;
inline constexpr unsigned inVisibleRect = 0x200;
}  // namespace TrackingOptions

struct TrackingArea {
  Rect rect;
  unsigned options = 0;
};

}  // namespace tavrin::platform
