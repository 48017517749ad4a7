/*
 * Keeps the current cursor, a count of sets and the pointer location in one static record that
 * CursorState and Pointer both read and write.
 */
#include "platform/ui/cursor.h"

namespace tavrin::platform {
namespace {

struct Recorded {
  Cursor cursor = Cursor::arrow;
  int sets = 0;
  Point pointer;
};

Recorded& recorded() {
  static Recorded state;
  return state;
}

}  // namespace

std::string_view cursorName(Cursor cursor) {
  switch (cursor) {
    case Cursor::pointingHand: return "pointingHand";
    case Cursor::openHand: return "openHand";
    case Cursor::closedHand: return "closedHand";
    // Arrow shares the return below, which also covers values outside the enum.
    case Cursor::arrow: break;
  }
  return "arrow";
}

Cursor CursorState::current() { return recorded().cursor; }

void CursorState::set(Cursor cursor) {
  recorded().cursor = cursor;
  // Setting the cursor that is already current still counts.
  ++recorded().sets;
}

int CursorState::setCount() { return recorded().sets; }

Point Pointer::location() { return recorded().pointer; }

void Pointer::setLocation(Point location) { recorded().pointer = location; }

}  // namespace tavrin::platform
