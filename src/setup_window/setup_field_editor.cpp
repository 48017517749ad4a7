/*
 * Stores the selection as it was last set and clamps it to the field's current value on every
 * read, so a value changed elsewhere can't leave an edit out of range. Edits build a whole new
 * value from that clamped range and hand it to the field. Paste and cut both end in insertText: a
 * cut is a copy followed by inserting nothing.
 */
#include "setup_window/setup_field_editor.h"

#include <algorithm>

#include "platform/desktop/pasteboard.h"

namespace tavrin {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, and 0xC0 keeps just those top two bits.
bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The nearest character boundary at or before `offset`.
std::size_t boundary(const std::string& text, std::size_t offset) {
  offset = std::min(offset, text.size());
  while (offset > 0 && offset < text.size() && continuationByte(text[offset])) --offset;
  return offset;
}

}  // namespace

SetupFieldEditor::Selection SetupFieldEditor::selection() const {
  const std::string value = field_.stringValue();
  const std::size_t start = boundary(value, selection_.start);
  // Lengths past the end (or large enough to wrap) stop at the end of the value.
  const std::size_t length = std::min(selection_.length, value.size() - start);
  // For "é" (two bytes) with start 0 and length 1, the end lands inside the character and falls
  // back to 0, so the selection comes out empty.
  const std::size_t end = boundary(value, start + length);
  return {start, end - start};
}

void SetupFieldEditor::setSelection(std::size_t start, std::size_t length) { selection_ = {start, length}; }

void SetupFieldEditor::moveToEnd() { selection_ = {field_.stringValue().size(), 0}; }

void SetupFieldEditor::insertText(const std::string& text) {
  const Selection range = selection();
  std::string value = field_.stringValue();
  value.replace(range.start, range.length, text);
  field_.userDidEdit(value);
  // Set after userDidEdit, so this caret replaces any selection the change callback made.
  selection_ = {range.start + text.size(), 0};
}

bool SetupFieldEditor::accepts(SetupEditAction action) const {
  switch (action) {
    case SetupEditAction::paste:
      return field_.isEditable();
    case SetupEditAction::selectAll:
      return true;
    case SetupEditAction::copy:
      return copying_ == Copying::allowed;
    case SetupEditAction::cut:
      return copying_ == Copying::allowed && field_.isEditable();
  }
  return false;
}

bool SetupFieldEditor::perform(SetupEditAction action) {
  if (!accepts(action)) return false;
  switch (action) {
    case SetupEditAction::paste:
      return paste();
    case SetupEditAction::selectAll:
      selection_ = {0, field_.stringValue().size()};
      return true;
    case SetupEditAction::copy:
      return copy(false);
    case SetupEditAction::cut:
      return copy(true);
  }
  return false;
}

bool SetupFieldEditor::paste() {
  const std::optional<std::string> text = platform::Pasteboard::general().stringForType();
  if (!text) return false;
  insertText(*text);
  return true;
}

bool SetupFieldEditor::copy(bool removing) {
  const Selection range = selection();
  // With nothing selected, the pasteboard keeps what it had.
  if (range.length == 0) return false;
  platform::Pasteboard& board = platform::Pasteboard::general();
  board.clearContents();
  if (!board.setString(field_.stringValue().substr(range.start, range.length))) return false;
  // Reached only once the pasteboard has taken the text, so a failed cut leaves the field's value
  // unchanged.
  if (removing) insertText("");
  return true;
}

}  // namespace tavrin
