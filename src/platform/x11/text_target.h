// TextTarget: a view the window's typing edits, seen the same way whether
// it is a one-line field (TextField) or a text area (TextView): its text,
// whether it may be edited or only selected, whether its text is secret,
// and where its characters are on screen (window base coordinates, y up)
// so a click can place the caret and the caret and selection can be drawn.
// A secure field shows one bullet per character: offsets are mapped between
// its text and what it shows. A value that borrows its view; main thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"

namespace tavrin::platform::x11 {

class TextTarget {
 public:
  // The field or text area at `view` (or the text area a scroll view or its
  // clip view shows) that can be typed in or selected; none otherwise.
  static std::optional<TextTarget> of(View* view);

  View& view() const { return *view_; }
  bool isTextArea() const { return area_ != nullptr; }
  std::string text() const;
  // The user's edit: the view is told as typing tells it.
  void edit(std::string text) const;
  bool isEditable() const;
  bool isSecure() const { return field_ && field_->isSecure(); }

  // The text offset nearest a point of the window.
  std::size_t indexAt(Point base) const;
  // The caret's rectangle at an offset, and the rectangles covering a range.
  Rect caretRect(std::size_t index) const;
  std::vector<Rect> rangeRects(std::size_t begin, std::size_t end) const;
  // The part of the view that is on screen (inside its scroll view).
  Rect visibleRect() const;

 private:
  explicit TextTarget(TextField* field) : view_(field), field_(field) {}
  explicit TextTarget(TextView* area) : view_(area), area_(area) {}
  TextLayout layout() const;  // a field's
  Rect textRect() const;
  // Offsets between the text and what is shown (differ for secure fields).
  std::size_t shownOffset(std::size_t index) const;
  std::size_t textOffset(std::size_t shown) const;
  // A rectangle of the layout (top-left, y down) in window coordinates.
  Rect toBase(const Rect& inLayout) const;

  View* view_;
  TextField* field_ = nullptr;
  TextView* area_ = nullptr;
};

}  // namespace tavrin::platform::x11
