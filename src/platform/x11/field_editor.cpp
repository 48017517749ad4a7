/*
 * Edits a view's text through a TextTarget, keeping only a weak reference to the view and two byte
 * offsets, caret_ and anchor_, that bound the selection. begin chooses the view; later calls fetch
 * the target and its text afresh, and do nothing once the view is gone. perform handles commands,
 * asking moved for new caret positions, while insertions and deletions end in commit, which sets
 * both offsets and hands the target its new text.
 */
#include "platform/x11/field_editor.h"

#include <algorithm>

#include "platform/desktop/pasteboard.h"
#include "platform/unicode.h"

namespace tavrin::platform::x11 {

namespace {

// The character boundary before (or after) `at`.
std::size_t previousBoundary(const std::string& text, std::size_t at) {
  // With characters at bytes 0-1 and 1-4, an `at` of 4 gives 1, and an `at` of 1 or 0 gives 0.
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

// The boundary at or before `at`, so an offset never splits a character.
std::size_t boundaryAtOrBefore(const std::string& text, std::size_t at) {
  // With the same two characters, an `at` of 2 falls inside the second and gives 1.
  if (at >= text.size()) return text.size();
  for (const TextRange& r : graphemeRanges(text)) {
    if (r.end > at) return r.begin;
  }
  return text.size();
}

// These are all ASCII, so in UTF-8 no byte of a longer character matches and a bytewise scan
// cannot stop inside one.
bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

}  // namespace

void FieldEditor::begin(View* view) {
  auto target = TextTarget::of(view);
  // A view that is no text target clears the reference, which turns the later calls into no-ops.
  view_ = target ? view->weak_from_this() : std::weak_ptr<View>();
  caret_ = anchor_ = target ? target->text().size() : 0;
}

std::optional<TextTarget> FieldEditor::target() const {
  auto view = view_.lock();
  return view ? TextTarget::of(view.get()) : std::nullopt;
}

std::optional<TextTarget> FieldEditor::editable() const {
  auto t = target();
  return t && t->isEditable() ? t : std::nullopt;
}

bool FieldEditor::allSelected() const {
  auto t = target();
  // In an empty field 0 equals the size, so hasSelection is what keeps it from counting as
  // selected.
  return t && selectionStart() == 0 && selectionEnd() == t->text().size() && hasSelection();
}

void FieldEditor::commit(const TextTarget& target, std::string text, std::size_t caret) {
  // The size is read before the text is moved away, and the offsets are already right if edit
  // calls back into this editor.
  caret_ = anchor_ = std::min(caret, text.size());
  target.edit(std::move(text));
}

void FieldEditor::placeCaret(std::size_t index, CaretMove move) {
  auto t = target();
  if (!t) return;
  const std::string value = t->text();
  caret_ = boundaryAtOrBefore(value, index);
  if (move == CaretMove::collapse) anchor_ = caret_;
  // An extending move keeps the anchor, which may lie past the end if the text has shrunk since.
  anchor_ = std::min(anchor_, value.size());
  t->view().setNeedsDisplay();
}

void FieldEditor::selectWord(std::size_t index) {
  auto t = target();
  if (!t) return;
  const std::string value = t->text();
  // Both ends grow outward to whitespace: in "one two", index 5 selects 4 to 7, and index 3, the
  // space, selects 0 to 3, the word before it.
  std::size_t begin = std::min(index, value.size()), end = begin;
  while (begin > 0 && !isSpace(value[begin - 1])) --begin;
  while (end < value.size() && !isSpace(value[end])) ++end;
  anchor_ = begin;
  caret_ = end;
  t->view().setNeedsDisplay();
}

bool FieldEditor::insertText(const std::string& text) {
  auto t = editable();
  // Empty text is refused before the replace, so it does not delete the selection.
  if (!t || text.empty()) return false;
  std::string value = t->text();
  const std::size_t from = std::min(selectionStart(), value.size());
  const std::size_t to = std::min(selectionEnd(), value.size());
  value.replace(from, to - from, text);
  commit(*t, std::move(value), from + text.size());
  return true;
}

// Does not check that the field is editable; callers do that first. `value` must be the target's
// current text.
bool FieldEditor::deleteSelection(const TextTarget& target, const std::string& value) {
  if (!hasSelection()) return false;
  const std::size_t from = std::min(selectionStart(), value.size());
  const std::size_t to = std::min(selectionEnd(), value.size());
  commit(target, value.substr(0, from) + value.substr(to), from);
  return true;
}

std::size_t FieldEditor::moved(FieldEditCommand command, const std::string& value, CaretMove move) const {
  // Without Shift, Left and Right first collapse a selection to its edge.
  const bool collapse = move == CaretMove::collapse && hasSelection();
  switch (command) {
    case FieldEditCommand::moveLeft: return collapse ? selectionStart() : previousBoundary(value, caret_);
    case FieldEditCommand::moveRight: return collapse ? selectionEnd() : nextBoundary(value, caret_);
    case FieldEditCommand::moveToStart: return 0;
    case FieldEditCommand::moveToEnd: return value.size();
    case FieldEditCommand::moveToLineStart: {
      // The search starts left of the caret: in "ab\ncd", caret 4 finds the newline at 2 and gives
      // 3. At 0 the subtraction would wrap and search the whole text.
      const std::size_t newline = caret_ == 0 ? std::string::npos : value.rfind('\n', caret_ - 1);
      return newline == std::string::npos ? 0 : newline + 1;
    }
    case FieldEditCommand::moveToLineEnd: {
      // A caret already on the newline stays put, since the search includes its own position.
      const std::size_t newline = value.find('\n', caret_);
      return newline == std::string::npos ? value.size() : newline;
    }
    default: return caret_;
  }
}

bool FieldEditor::perform(FieldEditCommand command, CaretMove move) {
  auto t = target();
  if (!t) return false;
  const std::string value = t->text();
  // The text may have become shorter since the last call, and substr throws on a start past the
  // end.
  caret_ = std::min(caret_, value.size());
  anchor_ = std::min(anchor_, value.size());
  switch (command) {
    case FieldEditCommand::selectAll:
      anchor_ = 0;
      caret_ = value.size();
      t->view().setNeedsDisplay();
      return true;
    case FieldEditCommand::copy:
    case FieldEditCommand::cut: {
      // A secure field's text never leaves it.
      if (t->isSecure() || !hasSelection()) return false;
      Pasteboard& board = Pasteboard::general();
      // Cleared only after the checks above, so a refused copy leaves the pasteboard as it was.
      board.clearContents();
      board.setString(value.substr(selectionStart(), selectionEnd() - selectionStart()));
      // In a read-only field a cut just copies, and still returns true.
      if (command == FieldEditCommand::cut && t->isEditable()) deleteSelection(*t, value);
      return true;
    }
    case FieldEditCommand::paste: {
      auto text = Pasteboard::general().stringForType();
      // insertText checks editability itself and replaces any selection.
      return text && insertText(*text);
    }
    case FieldEditCommand::deleteBackward:
    case FieldEditCommand::deleteForward: {
      if (!t->isEditable()) return false;
      if (deleteSelection(*t, value)) return true;
      if (command == FieldEditCommand::deleteBackward) {
        if (caret_ == 0) return false;
        const std::size_t from = previousBoundary(value, caret_);
        // Removes the whole character: with the caret at 4 after one spanning 1 to 4, those three
        // bytes go and the caret lands on 1.
        commit(*t, value.substr(0, from) + value.substr(caret_), from);
      } else {
        if (caret_ >= value.size()) return false;
        commit(*t, value.substr(0, caret_) + value.substr(nextBoundary(value, caret_)), caret_);
      }
      return true;
    }
    default:
      break;
  }
  // Only caret moves get here. They return true even when the caret was already at the edge.
  caret_ = moved(command, value, move);
  if (move == CaretMove::collapse) anchor_ = caret_;
  t->view().setNeedsDisplay();
  return true;
}

}  // namespace tavrin::platform::x11
