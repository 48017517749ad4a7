// FieldEditor: the typing in the window's focused text field or text area:
// a selection from an anchor to the caret (byte offsets on character
// boundaries; an empty selection is a plain caret), inserting committed
// text (from the input method, so composed and non-Latin text arrives
// whole) in place of the selection, deleting, moving the caret (extending
// the selection with Shift), and copy, cut and paste through the general
// pasteboard. A secure field never gives its text to the pasteboard; a view
// that is only selectable can be selected and copied, not changed. Each
// change reaches the view as the user's edit. One per window; main thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/x11/text_target.h"

namespace tavrin::platform::x11 {

enum class FieldEditCommand { deleteBackward, deleteForward, moveLeft, moveRight, moveToStart, moveToEnd,
                              moveToLineStart, moveToLineEnd, selectAll, copy, cut, paste };

// Whether a caret move keeps the anchor (Shift) or collapses the selection.
enum class CaretMove { collapse, extend };

class FieldEditor {
 public:
  // Starts editing `view` (a TextTarget) with the caret at its end; null ends editing.
  void begin(View* view);
  // The view being edited, while it still exists.
  std::optional<TextTarget> target() const;
  View* view() const { return view_.lock().get(); }
  std::size_t caret() const { return caret_; }
  std::size_t anchor() const { return anchor_; }
  std::size_t selectionStart() const { return std::min(anchor_, caret_); }
  std::size_t selectionEnd() const { return std::max(anchor_, caret_); }
  bool hasSelection() const { return anchor_ != caret_; }
  bool allSelected() const;

  // Puts the caret at an offset (kept on a character boundary).
  void placeCaret(std::size_t index, CaretMove move);
  // Selects the word around an offset (a double click).
  void selectWord(std::size_t index);
  // Replaces the selection (or inserts at the caret); false without an editable view.
  bool insertText(const std::string& text);
  // False when the command does nothing here (no view, or copy from a secure field).
  bool perform(FieldEditCommand command, CaretMove move = CaretMove::collapse);

 private:
  std::optional<TextTarget> editable() const;
  void commit(const TextTarget& target, std::string text, std::size_t caret);
  bool deleteSelection(const TextTarget& target, const std::string& value);
  std::size_t moved(FieldEditCommand command, const std::string& value, CaretMove move) const;

  std::weak_ptr<View> view_;
  std::size_t anchor_ = 0;
  std::size_t caret_ = 0;
};

}  // namespace tavrin::platform::x11
