// Cursor and the pointer: the shapes the application sets and where the
// pointer is. Both are recorded process-wide state: `set` makes a cursor the
// current one, and the pointer location (screen coordinates, y up) is set by
// the desktop stand-in or a test. Main thread.
#pragma once

#include <string_view>

#include "platform/ui/geometry.h"

namespace tavrin::platform {

enum class Cursor { arrow, pointingHand, openHand, closedHand };

std::string_view cursorName(Cursor cursor);

class CursorState {
 public:
  static Cursor current();
  static void set(Cursor cursor);
  // How many times a cursor was set (tests).
  static int setCount();
};

class Pointer {
 public:
  // NSEvent.mouseLocation: the pointer in screen coordinates.
  static Point location();
  static void setLocation(Point location);
};

}  // namespace tavrin::platform
