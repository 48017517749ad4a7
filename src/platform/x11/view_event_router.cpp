/*
 * Turns the window's pointer and key events into actions on its views. A press picks one view and
 * a tracking mode, held in tracking_ and a weak tracked_, and the drags and release that follow go
 * by that mode until mouseUp clears it. Keys go first to the field editor when the first responder
 * holds text, then to focus movement, the focused control and key equivalents. The editor is
 * pointed at the focused text before use, because focus can change without it. Hover and pointer
 * shape are worked out afresh from the view under the pointer on each move.
 */
#include "platform/x11/view_event_router.h"

#include "platform/ui/application.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/button.h"
#include "platform/ui/cursor.h"
#include "platform/ui/popup_button.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"

namespace tavrin::platform::x11 {

namespace {

bool isTypingTarget(View* view) { return TextTarget::of(view).has_value(); }

CaretMove moveFor(unsigned modifiers) {
  return (modifiers & KeyModifier::shift) ? CaretMove::extend : CaretMove::collapse;
}

// A custom view that says it is a button (its press is its accessibility action).
bool presentsAsButton(const View& view) {
  const std::string& role = view.accessibility().role;
  return role == "button" || role == "checkBox" || role == "radioButton";
}

// One enabled recognizer is enough, and its kind is not tested. Disabled ones do not count, so the
// search for a press target goes on to the parent.
bool hasClickRecognizer(const View& view) {
  return std::any_of(view.gestureRecognizers().begin(), view.gestureRecognizers().end(),
                     [](const auto& g) { return g && g->isEnabled; });
}

PointerShape shapeOf(Cursor cursor) {
  switch (cursor) {
    case Cursor::pointingHand: return PointerShape::pointingHand;
    case Cursor::openHand: return PointerShape::openHand;
    case Cursor::closedHand: return PointerShape::closedHand;
    case Cursor::arrow: break;
  }
  return PointerShape::arrow;
}

}  // namespace

ViewEventRouter::ViewEventRouter(Window& window, Hooks hooks) : window_(window), hooks_(std::move(hooks)) {}

View* ViewEventRouter::hit(Point base) const {
  // Hit testing needs current frames, so pending layout is done first.
  window_.layoutIfNeeded();
  return window_.frameView()->hitTest(base);
}

bool ViewEventRouter::inside(const View* view, Point base) const {
  // A view can be taken out of the window while the button is held; the window test makes such a
  // release count as outside.
  return view && view->window() == &window_ && view->convertRectTo(view->bounds(), nullptr).contains(base);
}

void ViewEventRouter::mouseDown(const MouseEvent& event) {
  // Cleared before the hit test, so a press that lands on nothing leaves no earlier view to
  // receive the next drag or release.
  tracking_ = Tracking::none;
  tracked_.reset();
  // The pointer took over: focus no longer shows as a ring.
  window_.setShowsKeyboardFocus(false);
  View* target = hit(event.locationInWindow);
  if (!target) {
    if (hooks_.pressedOutside) hooks_.pressedOutside();
    return;
  }
  if (!window_.isKeyWindow() && window_.canBecomeKeyWindow()) window_.makeKeyWindow();
  beginTracking(target, event);
}

void ViewEventRouter::beginTracking(View* target, const MouseEvent& event) {
  // Climbs from the innermost view and stops at the first that can take the press, so a label
  // inside a button presses the button. The frame view itself is not examined.
  for (View* v = target; v && v != window_.frameView(); v = v->superview()) {
    // Tested before Button, which a pop-up button would also match. The menu hook takes over here,
    // so nothing is tracked and the release does nothing.
    if (auto* popUp = dynamic_cast<PopUpButton*>(v)) {
      if (popUp->isEnabled() && hooks_.popUpMenu) hooks_.popUpMenu(*popUp);
      return;
    }
    // A disabled control swallows the press: no parent gets it, and with tracking_ still none the
    // drag and release are ignored.
    if (auto* control = dynamic_cast<Control*>(v); control && !control->isEnabled()) return;
    if (dynamic_cast<Switch*>(v)) {
      tracking_ = Tracking::switchControl;
    } else if (auto* button = dynamic_cast<Button*>(v)) {
      button->setHighlighted(true);
      tracking_ = Tracking::button;
    } else if (isTypingTarget(v)) {
      pressText(v, event);
      return;
    } else if (hasClickRecognizer(*v)) {
      tracking_ = Tracking::gesture;
    } else if (presentsAsButton(*v)) {
      tracking_ = Tracking::press;
    }
    if (tracking_ != Tracking::none) {
      tracked_ = v->weak_from_this();
      return;
    }
  }
  // Nothing on the way up claimed the press, so the view that was hit gets the raw events.
  // Tracking is set before the call, and the weak pointer lets a view destroyed in its own handler
  // simply drop out.
  tracking_ = Tracking::view;
  tracked_ = target->weak_from_this();
  target->mouseDown(event);
}

void ViewEventRouter::pressText(View* pressed, const MouseEvent& event) {
  auto target = TextTarget::of(pressed);
  // If the window refuses the focus change, the caret stays as it was and no drag selection
  // starts.
  if (!target || !window_.makeFirstResponder(&target->view())) return;
  // begin moves the caret to the end, so it must not run again for the same view: a Shift click
  // would lose the anchor it extends from.
  if (editor_.view() != &target->view()) editor_.begin(&target->view());
  const std::size_t index = target->indexAt(event.locationInWindow);
  if (event.clickCount == 2) {
    editor_.selectWord(index);
  } else if (event.clickCount >= 3) {
    editor_.perform(FieldEditCommand::selectAll);
  } else {
    editor_.placeCaret(index, moveFor(event.modifierFlags));
  }
  // A drag from here selects.
  tracking_ = Tracking::text;
  // This is the text view itself, which may differ from the pressed one, such as the clip view
  // around it; the drag compares it with the editor's view.
  tracked_ = target->view().weak_from_this();
}

void ViewEventRouter::mouseDragged(const MouseEvent& event) {
  auto view = tracked_.lock();
  if (!view) return;
  if (tracking_ == Tracking::button) {
    // Leaving the button while holding removes the highlight and coming back restores it, matching
    // what a release there would do.
    static_cast<Button*>(view.get())->setHighlighted(inside(view.get(), event.locationInWindow));
  } else if (tracking_ == Tracking::text) {
    // The editor may have moved to another view since the press; extending then would put this
    // view's offset into the other one's text.
    if (auto target = TextTarget::of(view.get()); target && editor_.view() == view.get()) {
      editor_.placeCaret(target->indexAt(event.locationInWindow), CaretMove::extend);
    }
  } else if (tracking_ == Tracking::view) {
    const int before = CursorState::setCount();
    view->mouseDragged(event);
    // The count tells whether the handler set a cursor at all, even to the one already current.
    // Without a change the shape stays as it was.
    if (CursorState::setCount() != before) shape_ = shapeOf(CursorState::current());
  }
}

void ViewEventRouter::mouseUp(const MouseEvent& event) {
  auto view = tracked_.lock();
  // The press is finished before any action runs, so an action that leads to another mouse event
  // does not find the old one still active. The locked pointer keeps the view alive until the
  // action returns.
  const Tracking tracking = tracking_;
  tracking_ = Tracking::none;
  tracked_.reset();
  if (!view) return;
  const bool in = inside(view.get(), event.locationInWindow);
  switch (tracking) {
    case Tracking::button: {
      auto* button = static_cast<Button*>(view.get());
      // The highlight goes whether or not the release counts, and before the click, whose action
      // may take a while.
      button->setHighlighted(false);
      if (in) button->performClick();
      break;
    }
    case Tracking::switchControl:
      if (in) static_cast<Switch*>(view.get())->performClick();
      break;
    case Tracking::gesture:
      if (!in) break;
      for (const auto& g : view->gestureRecognizers()) {
        // Recognizers are tried in order until one reports that it fired; later ones are not run.
        if (g && g->isEnabled && g->fire()) break;
      }
      break;
    case Tracking::press:
      if (in) view->accessibilityPerformPress();
      break;
    case Tracking::view: {
      const int before = CursorState::setCount();
      view->mouseUp(event);
      if (CursorState::setCount() != before) shape_ = shapeOf(CursorState::current());
      break;
    }
    case Tracking::text:
    case Tracking::none:
      break;
  }
}

void ViewEventRouter::mouseMoved(const MouseEvent& event) {
  View* target = hit(event.locationInWindow);
  // Enter and exit go out before the move, so a view hears that it was entered before it gets its
  // first mouseMoved.
  updateHover(target, event);
  if (target) target->mouseMoved(event);
  updateShape(target, event);
}

void ViewEventRouter::pointerLeft(const MouseEvent& event) {
  updateHover(nullptr, event);
  shape_ = PointerShape::arrow;
}

// Compares the chain of views under the pointer with the last one. Going from A to its sibling B
// inside P changes [A, P] to [B, P]: A exits, B enters and P hears nothing. A null target makes an
// empty chain, so all views still alive in the old one exit.
void ViewEventRouter::updateHover(View* target, const MouseEvent& event) {
  std::vector<std::weak_ptr<View>> now;
  for (View* v = target; v; v = v->superview()) now.push_back(v->weak_from_this());
  auto contains = [](const std::vector<std::weak_ptr<View>>& list, const std::shared_ptr<View>& v) {
    return std::any_of(list.begin(), list.end(), [&v](const auto& w) { return w.lock() == v; });
  };
  for (const auto& old : hovered_) {
    if (auto v = old.lock(); v && !contains(now, v)) {
      MouseEvent exited = event;
      exited.type = MouseEventType::mouseExited;
      v->mouseExited(exited);
    }
  }
  // The chain is stored innermost first, so walking it backwards enters parents before their
  // children; exits above run from the inside out.
  for (auto it = now.rbegin(); it != now.rend(); ++it) {
    if (auto v = it->lock(); v && !contains(hovered_, v)) {
      MouseEvent entered = event;
      entered.type = MouseEventType::mouseEntered;
      v->mouseEntered(entered);
    }
  }
  hovered_ = std::move(now);
}

void ViewEventRouter::updateShape(View* target, const MouseEvent& event) {
  MouseEvent update = event;
  update.type = MouseEventType::cursorUpdate;
  // The innermost view that sets a cursor decides. A view's own choice is asked for before the
  // I-beam default, so a text view can still show another cursor.
  for (View* v = target; v; v = v->superview()) {
    const int before = CursorState::setCount();
    v->cursorUpdate(update);
    if (CursorState::setCount() != before) {
      shape_ = shapeOf(CursorState::current());
      return;
    }
    if (isTypingTarget(v)) {
      shape_ = PointerShape::iBeam;
      return;
    }
  }
  shape_ = PointerShape::arrow;
}

void ViewEventRouter::scrollWheel(const MouseEvent& event) {
  View* target = hit(event.locationInWindow);
  for (View* v = target; v; v = v->superview()) {
    auto* clip = dynamic_cast<ClipView*>(v);
    // A clip view without a document has nothing to scroll, so the search goes on outward.
    if (!clip || !clip->documentView()) continue;
    Point origin = clip->bounds().origin;
    // A positive delta moves toward the document's lower end either way: a delta of 10 adds 10 to
    // y in a flipped clip and takes 10 off in an unflipped one.
    const double dy = clip->isFlipped() ? event.scrollingDeltaY : -event.scrollingDeltaY;
    clip->scrollToPoint(clip->constrainScrollPoint(Point{origin.x + event.scrollingDeltaX, origin.y + dy}));
    if (auto* scroll = dynamic_cast<ScrollView*>(clip->superview())) scroll->reflectScrolledClipView(clip);
    // The nearest clip takes the whole event even when the constraint leaves it in place; outer
    // scroll views do not move.
    return;
  }
  if (target) target->scrollWheel(event);
}

// True means the key is used up and keyDown stops; false lets it go on to focus movement, buttons
// and the menu.
bool ViewEventRouter::editFieldKey(const KeyStroke& key) {
  auto target = TextTarget::of(window_.firstResponder());
  if (!target) return false;
  // Focus may have come here without a press or Tab; editing then starts with the caret at the
  // end.
  if (editor_.view() != &target->view()) editor_.begin(&target->view());
  const bool command = (key.modifiers & KeyModifier::command) != 0;
  const CaretMove move = moveFor(key.modifiers);
  if (command) {
    if (key.text == "a") return editor_.perform(FieldEditCommand::selectAll);
    // The comma makes these true whatever perform says, so a copy refused by a secure field is
    // still used up and does not go on to a menu item with the same key.
    if (key.text == "c") return editor_.perform(FieldEditCommand::copy), true;
    if (key.text == "x") return editor_.perform(FieldEditCommand::cut), true;
    if (key.text == "v") return editor_.perform(FieldEditCommand::paste), true;
    if (key.name == KeyName::home) return editor_.perform(FieldEditCommand::moveToStart, move), true;
    if (key.name == KeyName::end) return editor_.perform(FieldEditCommand::moveToEnd, move), true;
    // Other command keys are not typing. Command with Return, for one, goes on to keyDown's enter
    // case.
    return false;
  }
  switch (key.name) {
    case KeyName::text:
    case KeyName::space:
      // False in a view that is only selectable, so the key is offered to the rest of keyDown.
      return editor_.insertText(key.name == KeyName::space ? " " : key.text);
    case KeyName::backspace: return editor_.perform(FieldEditCommand::deleteBackward), true;
    case KeyName::deleteForward: return editor_.perform(FieldEditCommand::deleteForward), true;
    case KeyName::left: return editor_.perform(FieldEditCommand::moveLeft, move), true;
    case KeyName::right: return editor_.perform(FieldEditCommand::moveRight, move), true;
    case KeyName::up:
    case KeyName::down: return moveLine(*target, key.name == KeyName::up ? -1 : 1, move), true;
    case KeyName::home:
      return editor_.perform(target->isTextArea() ? FieldEditCommand::moveToLineStart : FieldEditCommand::moveToStart,
                             move), true;
    case KeyName::end:
      return editor_.perform(target->isTextArea() ? FieldEditCommand::moveToLineEnd : FieldEditCommand::moveToEnd,
                             move), true;
    case KeyName::enter:
      // A text area takes a new line; a field with an action takes Return;
      // otherwise the default button does.
      if (target->isTextArea()) return target->isEditable() && editor_.insertText("\n");
      {
        auto* field = dynamic_cast<TextField*>(&target->view());
        // False without an action, so Return goes on to the window's key equivalents.
        return field && !field->action().empty() && field->sendAction();
      }
    default:
      return false;
  }
}

void ViewEventRouter::moveLine(const TextTarget& target, int lines, CaretMove move) {
  // One line up or down: the offset under the caret's middle a line away.
  const Rect caret = target.caretRect(editor_.caret());
  // Base coordinates grow upward, so up (-1) adds a height: with a middle at 100 and a height of
  // 16, up aims at 116 and down at 84.
  const double y = caret.midY() - lines * caret.height();
  std::size_t index = target.indexAt(Point{caret.minX(), y});
  // A one-line field has no line to go to: up goes to the start of the text, down to its end.
  if (!target.isTextArea()) index = lines < 0 ? 0 : target.text().size();
  editor_.placeCaret(index, move);
}

void ViewEventRouter::walkKeyLoop(bool forward) {
  window_.setShowsKeyboardFocus(true);
  View* from = window_.firstResponder();
  // Rebuilds the loop when nothing is focused or the focused view has no successor, since the next
  // and previous steps below follow those links.
  if (!from || !from->nextKeyView()) window_.recalculateKeyViewLoop();
  // With nothing focused the direction does not matter: Tab and back-Tab both land on the same
  // first view.
  if (!from) {
    // The initial responder, else the loop's first: top row first, then leftmost.
    View* first = window_.initialFirstResponder();
    auto before = [](View& a, View& b) {
      Rect ra = a.convertRectTo(a.bounds(), nullptr), rb = b.convertRectTo(b.bounds(), nullptr);
      // Rounding puts views whose tops differ by a fraction in one row: 100.2 and 99.8 both become
      // 100, and the left edge decides. The larger maxY is the higher view.
      if (std::round(ra.maxY()) != std::round(rb.maxY())) return ra.maxY() > rb.maxY();
      return ra.minX() < rb.minX();
    };
    if (!first) {
      forEachView(*window_.frameView(), [&](View& v) {
        if (v.canBecomeKeyView() && (!first || before(v, *first))) first = &v;
      });
    }
    if (first) window_.makeFirstResponder(first);
  } else if (forward) {
    window_.selectNextKeyView();
  } else {
    window_.selectPreviousKeyView();
  }
  if (auto target = TextTarget::of(window_.firstResponder())) {
    // A text reached by keyboard is selected whole, so typing replaces it; a press places the
    // caret instead.
    editor_.begin(&target->view());
    editor_.perform(FieldEditCommand::selectAll);
  }
}

void ViewEventRouter::revealCaret() {
  auto target = editor_.target();
  // Only text that sits directly in a clip view can be scrolled to its caret; for other views this
  // does nothing.
  auto* clip = target ? dynamic_cast<ClipView*>(target->view().superview()) : nullptr;
  if (!clip) return;
  // The text may have grown: its height first.
  window_.layoutIfNeeded();
  const Rect caret = clip->convertRect(target->caretRect(editor_.caret()), nullptr);
  const Rect shown = clip->bounds();
  Point origin = shown.origin;
  // Moves just far enough: with 0 to 100 showing and a caret from 110 to 126, the origin becomes
  // 26. If the caret is taller than the clip, the second test wins.
  if (caret.minY() < shown.minY()) origin.y = caret.minY();
  if (caret.maxY() > shown.maxY()) origin.y = caret.maxY() - shown.height();
  if (origin == shown.origin) return;
  clip->scrollToPoint(origin);
  if (auto* scroll = dynamic_cast<ScrollView*>(clip->superview())) scroll->reflectScrolledClipView(clip);
}

bool ViewEventRouter::keyDown(const KeyStroke& key) {
  // Text comes first, so a space or Return meant for typing does not press a button. Any key the
  // editor used may have moved the caret, hence the reveal.
  if (editFieldKey(key)) {
    revealCaret();
    return true;
  }
  switch (key.name) {
    case KeyName::tab:
      walkKeyLoop(true);
      return true;
    case KeyName::backTab:
      walkKeyLoop(false);
      return true;
    case KeyName::enter:
      // Control+Return reaches a button whose equivalent asks for it (Save).
      return window_.performKeyEquivalent("\r", key.modifiers & (KeyModifier::command | KeyModifier::shift));
    case KeyName::escape:
      // A button bound to Escape goes before the cancel hook. Without either the key is reported
      // as unused.
      if (window_.performKeyEquivalent("\x1b", 0)) return true;
      if (!hooks_.cancel) return false;
      hooks_.cancel();
      return true;
    case KeyName::space: {
      View* focused = window_.firstResponder();
      if (auto* s = dynamic_cast<Switch*>(focused)) return s->performClick(), true;
      // A pop-up button matches Button too but opens through a menu hook, so space does not click
      // it here.
      if (auto* b = dynamic_cast<Button*>(focused); b && !dynamic_cast<PopUpButton*>(b)) return b->performClick(), true;
      // A focusable view that presents as a button is pressed as a click would.
      if (focused && presentsAsButton(*focused) && hasClickRecognizer(*focused)) {
        for (const auto& g : focused->gestureRecognizers()) {
          if (g && g->isEnabled && g->fire()) return true;
        }
      }
      return false;
    }
    default:
      break;
  }
  if ((key.modifiers & KeyModifier::command) && !key.text.empty()) {
    // Other modifier bits are masked off so that they cannot spoil the match with an equivalent.
    const unsigned modifiers = key.modifiers & (KeyModifier::command | KeyModifier::shift);
    // The window's own buttons first, then the main menu (quit, settings) from any window.
    return window_.performKeyEquivalent(key.text, modifiers) ||
           Application::shared().performKeyEquivalent(key.text, modifiers);
  }
  return false;
}

}  // namespace tavrin::platform::x11
