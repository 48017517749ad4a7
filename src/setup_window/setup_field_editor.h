// SetupFieldEditor: the editing state of one setup text field while it has
// the keyboard focus (this desktop has no shared field editor): the selected
// byte range, kept on UTF-8 character boundaries, and the four edit actions
// the fields' Command-key shortcuts send. Paste, cut and copy use the general
// pasteboard. A field made with `Copying::refused` (the secure token field)
// answers no to copy and cut, so its text never reaches the pasteboard. Edits
// go through the field's `userDidEdit`, so its change callback runs. Owned by
// its field; main thread only.
#pragma once

#include <cstddef>
#include <string>

#include "platform/ui/text_field.h"

namespace tavrin {

enum class SetupEditAction { paste, selectAll, copy, cut };

class SetupFieldEditor {
 public:
  enum class Copying { allowed, refused };
  struct Selection {
    std::size_t start = 0;
    std::size_t length = 0;
    bool operator==(const Selection&) const = default;
  };

  SetupFieldEditor(platform::TextField& field, Copying copying) : field_(field), copying_(copying) {}

  // The selection clamped to the field's current value.
  Selection selection() const;
  void setSelection(std::size_t start, std::size_t length);
  // Puts the caret after the last character.
  void moveToEnd();
  // Replaces the selection (inserts at the caret when nothing is selected).
  void insertText(const std::string& text);
  bool accepts(SetupEditAction action) const;
  // True when the action was performed.
  bool perform(SetupEditAction action);

 private:
  bool paste();
  bool copy(bool removing);

  platform::TextField& field_;
  Copying copying_;
  Selection selection_;
};

}  // namespace tavrin
