// ViewEventRouter: one window's pointer and key input turned into what the
// view tree does with it. A press finds the deepest view under the pointer
// (hit testing) and the control that owns it: buttons highlight while the
// pointer stays inside and click on release there, switches flip, pop-up
// buttons open their menu, text fields and areas take the focus and place
// the caret where pressed (a drag or Shift selects, a double click selects
// a word, a triple click all), views with click
// recognisers fire them, custom views that present themselves as buttons
// (accessibility role) are pressed; other views get mouseDown/Dragged/Up
// (passed up the superviews). Moves tell entered and exited views and ask for the cursor.
// Scrolling moves the enclosing clip view. Keys go to the first responder:
// Tab and Shift+Tab walk the key-view loop (and the focus shows as a ring
// until the next press of the pointer), Return and Escape press the
// default and cancel buttons, Space presses a focused button, typing edits
// the focused field or text area (FieldEditor; arrows move, Shift extends). Display-independent: the window server
// hands in events in the window's base coordinates. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/mouse_event.h"
#include "platform/ui/window.h"
#include "platform/x11/field_editor.h"

namespace tavrin::platform {
class PopUpButton;
}

namespace tavrin::platform::x11 {

enum class KeyName { text, tab, backTab, enter, escape, backspace, deleteForward, left, right, up, down, home, end, space,
                     other };

struct KeyStroke {
  KeyName name = KeyName::other;
  // The committed text (KeyName::text), or the key's character for shortcuts.
  std::string text;
  unsigned modifiers = 0;  // KeyModifier bits; Control counts as command
};

enum class PointerShape { arrow, pointingHand, openHand, closedHand, iBeam };

class ViewEventRouter {
 public:
  struct Hooks {
    // Opens the pop-up button's menu on screen.
    std::function<void(PopUpButton&)> popUpMenu;
    // Escape that no cancel button took (menus close).
    std::function<void()> cancel;
    // A press on no view of the window (outside a menu that holds the pointer).
    std::function<void()> pressedOutside;
  };

  ViewEventRouter(Window& window, Hooks hooks);

  void mouseDown(const MouseEvent& event);
  void mouseDragged(const MouseEvent& event);
  void mouseUp(const MouseEvent& event);
  void mouseMoved(const MouseEvent& event);
  // The pointer left the window: every hovered view is exited.
  void pointerLeft(const MouseEvent& event);
  void scrollWheel(const MouseEvent& event);
  // True when something took the key.
  bool keyDown(const KeyStroke& key);

  PointerShape pointerShape() const { return shape_; }
  FieldEditor& fieldEditor() { return editor_; }

 private:
  enum class Tracking { none, button, switchControl, gesture, press, view, text };

  View* hit(Point base) const;
  bool inside(const View* view, Point base) const;
  void beginTracking(View* target, const MouseEvent& event);
  // A press in a text field or area: focus, then caret, word or all by clicks.
  void pressText(View* pressed, const MouseEvent& event);
  void moveLine(const TextTarget& target, int lines, CaretMove move);
  // Scrolls the edited text area so its caret is in sight.
  void revealCaret();
  void updateHover(View* target, const MouseEvent& event);
  void updateShape(View* target, const MouseEvent& event);
  bool editFieldKey(const KeyStroke& key);
  void walkKeyLoop(bool forward);

  Window& window_;
  Hooks hooks_;
  FieldEditor editor_;
  Tracking tracking_ = Tracking::none;
  std::weak_ptr<View> tracked_;
  std::vector<std::weak_ptr<View>> hovered_;
  PointerShape shape_ = PointerShape::arrow;
};

}  // namespace tavrin::platform::x11
