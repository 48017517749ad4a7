// AddFormatDialog: the "Add my own format" sheet on the settings window: a
// name, an optional word to say and free instructions. "Save" hands the three
// texts to the UserFormatSaver, which writes one new file and never replaces
// one; "Cancel" does nothing. Opens only while settings may change and the
// settings window exists. Main thread only; the sheet's answer arrives there.
#pragma once

#include <functional>

#include "platform/ui/window.h"
#include "text/user_format_saver.h"

namespace tavrin {

class AddFormatDialog {
 public:
  static constexpr const char* title = "Add my own format";
  static constexpr const char* line = "Choose a word to say in Prompt mode. Tavrin then writes in this format.";
  static constexpr const char* namePlaceholder = "Name, for example Thank-you note";
  static constexpr const char* wordPlaceholder = "Word to say, for example thank-you";
  // Identifiers of the sheet's three inputs.
  static constexpr const char* nameField = "formatName";
  static constexpr const char* wordField = "formatWord";
  static constexpr const char* instructionsField = "formatInstructions";

  struct Hooks {
    std::function<bool()> canChangeSettings;           // none: true
    std::function<platform::Window*()> settingsWindow;  // none or null: nothing opens
  };

  AddFormatDialog(UserFormatSaver& saver, Hooks hooks);

  // The settings button's action; false when nothing opened.
  bool addFormat();

 private:
  UserFormatSaver& saver_;
  Hooks hooks_;
};

}  // namespace tavrin
