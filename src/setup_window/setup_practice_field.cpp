/*
 * Hands out its editor only while the field has the focus, so shortcuts and dictated text act on
 * the selection only then.
 */
#include "setup_window/setup_practice_field.h"

#include "platform/ui/window.h"
#include "setup_window/setup_field_key_equivalent.h"

namespace tavrin {

SetupPracticeField::SetupPracticeField() : editor_(*this, SetupFieldEditor::Copying::allowed) {
  setEditable(true);
  setSelectable(true);
}

bool SetupPracticeField::isBeingEdited() const {
  const platform::Window* w = window();
  return w != nullptr && w->firstResponder() == this;
}

SetupFieldEditor* SetupPracticeField::currentEditor() { return isBeingEdited() ? &editor_ : nullptr; }

void SetupPracticeField::insertPractice(const std::string& text) {
  if (SetupFieldEditor* editing = currentEditor()) {
    editing->insertText(text);
    return;
  }
  // Without focus the stored selection is neither used nor moved.
  userDidEdit(stringValue() + text);
}

bool SetupPracticeField::performKeyEquivalent(const SetupKeyPress& event) {
  // A recognised shortcut that did nothing and a press that is no shortcut both answer false here.
  if (std::optional<bool> handled = setupFieldKeyEquivalent(currentEditor(), event)) return *handled;
  return false;
}

}  // namespace tavrin
