/*
 * Turns a key press into an edit action and runs it on the given editor. No value means the press
 * is not handled here; false means it was recognised but the editor refused it or had nothing to
 * do, such as a copy with an empty selection.
 */
#include "setup_window/setup_field_key_equivalent.h"

namespace tavrin {

std::optional<SetupEditAction> setupEditAction(const SetupKeyPress& event) {
  const std::string& key = event.charactersIgnoringModifiers;
  if (key == "v") return SetupEditAction::paste;
  if (key == "a") return SetupEditAction::selectAll;
  if (key == "c") return SetupEditAction::copy;
  if (key == "x") return SetupEditAction::cut;
  return std::nullopt;
}

std::optional<bool> setupFieldKeyEquivalent(SetupFieldEditor* editor, const SetupKeyPress& event) {
  if (event.type != SetupKeyPress::Type::keyDown || editor == nullptr) return std::nullopt;
  const unsigned flags = event.modifierFlags & SetupKeyPress::deviceIndependentMask;
  if (flags != platform::KeyModifier::command) return std::nullopt;
  const std::optional<SetupEditAction> action = setupEditAction(event);
  if (!action) return std::nullopt;
  return editor->perform(*action);
}

}  // namespace tavrin
