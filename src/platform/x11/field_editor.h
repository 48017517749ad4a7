// FieldEditor: the typing in the window's focused text field: a caret (a
// byte offset on a character boundary), a select-all selection, inserting
// committed text (from the input method, so composed and non-Latin text
// arrives whole), deleting characters, and copy, cut and paste through the
// general pasteboard. A secure field never gives its text to the pasteboard.
// Each change reaches the field as the user's edit (userDidEdit). One per
// window; main thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/ui/text_field.h"

namespace tavrin::platform::x11 {

enum class FieldEditCommand { deleteBackward, deleteForward, moveLeft, moveRight, moveToStart, moveToEnd, selectAll,
                              copy, cut, paste };

class FieldEditor {
 public:
  // Starts editing `field` with the caret at its end; a null field ends editing.
  void begin(TextField* field);
  TextField* field() const { return static_cast<TextField*>(field_.lock().get()); }
  std::size_t caret() const { return caret_; }
  bool allSelected() const { return allSelected_; }

  // Replaces the selection (or inserts at the caret); false without an editable field.
  bool insertText(const std::string& text);
  // False when the command does nothing here (no field, or copy from a secure field).
  bool perform(FieldEditCommand command);

 private:
  TextField* editable() const;
  void replaceAll(const std::string& text);
  void commit(std::string text, std::size_t caret);

  std::weak_ptr<View> field_;
  std::size_t caret_ = 0;
  bool allSelected_ = false;
};

}  // namespace tavrin::platform::x11
