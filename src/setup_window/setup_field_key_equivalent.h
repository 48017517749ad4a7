// setupFieldKeyEquivalent: the Command-key editing shortcuts both setup
// fields handle themselves, whatever menus the application has: Command-V
// paste, -A select all, -C copy, -X cut. Handled only for a key-down whose
// device-independent flags are exactly Command (Shift, Option, Control, Caps
// Lock or any other flag leaves it alone) while the field is being edited
// (`editor` given). The answer is whether the field's editor performed the
// action; none when the shortcut is not one of these. Main thread only.
#pragma once

#include <optional>

#include "setup_window/setup_field_editor.h"
#include "setup_window/setup_key_press.h"

namespace tavrin {

// The edit action of a key press's characters ("v", "a", "c", "x"), none otherwise.
std::optional<SetupEditAction> setupEditAction(const SetupKeyPress& event);

std::optional<bool> setupFieldKeyEquivalent(SetupFieldEditor* editor, const SetupKeyPress& event);

}  // namespace tavrin
