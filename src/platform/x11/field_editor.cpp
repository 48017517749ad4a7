#include "platform/x11/field_editor.h"

#include "platform/desktop/pasteboard.h"
#include "platform/unicode.h"

namespace tavrin::platform::x11 {

namespace {

// The character boundary before (or after) `at`.
std::size_t previousBoundary(const std::string& text, std::size_t at) {
  std::size_t before = 0;
  for (const TextRange& r : graphemeRanges(text)) {
    if (r.begin >= at) break;
    before = r.begin;
  }
  return before;
}

std::size_t nextBoundary(const std::string& text, std::size_t at) {
  for (const TextRange& r : graphemeRanges(text)) {
    if (r.begin >= at) return r.end;
  }
  return text.size();
}

}  // namespace

void FieldEditor::begin(TextField* field) {
  field_ = field ? field->weak_from_this() : std::weak_ptr<View>();
  caret_ = field ? field->stringValue().size() : 0;
  allSelected_ = false;
}

TextField* FieldEditor::editable() const {
  TextField* f = field();
  return f && f->isEditable() && f->isEnabled() ? f : nullptr;
}

void FieldEditor::commit(std::string text, std::size_t caret) {
  TextField* f = field();
  caret_ = std::min(caret, text.size());
  allSelected_ = false;
  f->userDidEdit(std::move(text));
}

bool FieldEditor::insertText(const std::string& text) {
  TextField* f = editable();
  if (!f || text.empty()) return false;
  if (allSelected_) {
    commit(text, text.size());
    return true;
  }
  std::string value = f->stringValue();
  std::size_t at = std::min(caret_, value.size());
  value.insert(at, text);
  commit(std::move(value), at + text.size());
  return true;
}

bool FieldEditor::perform(FieldEditCommand command) {
  TextField* f = field();
  if (!f) return false;
  const std::string value = f->stringValue();
  caret_ = std::min(caret_, value.size());
  switch (command) {
    case FieldEditCommand::selectAll:
      allSelected_ = true;
      return true;
    case FieldEditCommand::copy:
    case FieldEditCommand::cut: {
      // A secure field's text never leaves it.
      if (f->isSecure() || !allSelected_) return false;
      Pasteboard& board = Pasteboard::general();
      board.clearContents();
      board.setString(value);
      if (command == FieldEditCommand::cut && editable()) commit("", 0);
      return true;
    }
    case FieldEditCommand::paste: {
      auto text = Pasteboard::general().stringForType();
      return text && insertText(*text);
    }
    default:
      break;
  }
  if (!editable()) return false;
  switch (command) {
    case FieldEditCommand::deleteBackward:
      if (allSelected_) return commit("", 0), true;
      if (caret_ == 0) return false;
      {
        std::size_t from = previousBoundary(value, caret_);
        commit(value.substr(0, from) + value.substr(caret_), from);
      }
      return true;
    case FieldEditCommand::deleteForward:
      if (allSelected_) return commit("", 0), true;
      if (caret_ >= value.size()) return false;
      commit(value.substr(0, caret_) + value.substr(nextBoundary(value, caret_)), caret_);
      return true;
    case FieldEditCommand::moveLeft:
      caret_ = allSelected_ ? 0 : previousBoundary(value, caret_);
      break;
    case FieldEditCommand::moveRight:
      caret_ = allSelected_ ? value.size() : nextBoundary(value, caret_);
      break;
    case FieldEditCommand::moveToStart:
      caret_ = 0;
      break;
    case FieldEditCommand::moveToEnd:
      caret_ = value.size();
      break;
    default:
      return false;
  }
  allSelected_ = false;
  f->setNeedsDisplay();
  return true;
}

}  // namespace tavrin::platform::x11
