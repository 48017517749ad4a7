// SetupPracticeField: the "Try it here" field of the setup window's ready
// page, which the settings window's Try page reuses. A dictation result goes
// into it instead of the front application while it is being edited, that is
// while it is its window's first responder. It handles Command-V/A/C/X itself
// (setupFieldKeyEquivalent); any other key equivalent is not its to handle.
// Owns its editing state. Main thread only.
#pragma once

#include <string>

#include "platform/ui/text_field.h"
#include "setup_window/setup_field_editor.h"
#include "setup_window/setup_key_press.h"

namespace tavrin {

class SetupPracticeField : public platform::TextField {
 public:
  SetupPracticeField();

  bool isBeingEdited() const;
  // The editing state while being edited, else null.
  SetupFieldEditor* currentEditor();
  SetupFieldEditor& editor() { return editor_; }
  // Puts a dictation result in: over the selection while being edited, else at the end of the value.
  void insertPractice(const std::string& text);
  bool performKeyEquivalent(const SetupKeyPress& event);

 private:
  SetupFieldEditor editor_;
};

}  // namespace tavrin
