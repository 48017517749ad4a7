// SetupTokenField: the optional download-token field of the licence page. A
// secure field: the token is drawn as bullets, and Command-C and Command-X
// are refused so it never reaches the pasteboard; Command-V and Command-A
// work while it is being edited (its window's first responder). Owns its
// editing state. Main thread only.
#pragma once

#include "platform/ui/text_field.h"
#include "setup_window/setup_field_editor.h"
#include "setup_window/setup_key_press.h"

namespace tavrin {

class SetupTokenField : public platform::SecureTextField {
 public:
  SetupTokenField();

  bool isBeingEdited() const;
  SetupFieldEditor* currentEditor();
  SetupFieldEditor& editor() { return editor_; }
  bool performKeyEquivalent(const SetupKeyPress& event);

 private:
  SetupFieldEditor editor_;
};

}  // namespace tavrin
