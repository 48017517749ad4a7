/*
 * Pairs the field with an editor that refuses copying: while it is edited, Command-C and Command-X
 * are recognised but answer false, and paste and select all still work.
 */
#include "setup_window/setup_token_field.h"

#include "platform/ui/window.h"
#include "setup_window/setup_field_key_equivalent.h"

namespace tavrin {

SetupTokenField::SetupTokenField() : editor_(*this, SetupFieldEditor::Copying::refused) {
  setEditable(true);
  setSelectable(true);
}

bool SetupTokenField::isBeingEdited() const {
  const platform::Window* w = window();
  return w != nullptr && w->firstResponder() == this;
}

// Null outside editing makes setupFieldKeyEquivalent give no value, so performKeyEquivalent
// answers false.
SetupFieldEditor* SetupTokenField::currentEditor() { return isBeingEdited() ? &editor_ : nullptr; }

bool SetupTokenField::performKeyEquivalent(const SetupKeyPress& event) {
  if (std::optional<bool> handled = setupFieldKeyEquivalent(currentEditor(), event)) return *handled;
  return false;
}

}  // namespace tavrin
