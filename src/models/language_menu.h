// LanguageMenu: the language choices as the platform shows them. `make`
// builds the menu the quick controls pop up (items enabled only while
// settings may change, the current language on, each item sending
// "setLanguage" with its code); `refill` puts the choices into the General
// page's language pop-up and selects the current one. Stateless; main thread.
#pragma once

#include <string>
#include <vector>

#include "models/language_choices.h"
#include "platform/ui/menu.h"
#include "platform/ui/popup_button.h"

namespace tavrin {

class LanguageMenu {
 public:
  static platform::MenuPtr make(const std::vector<LanguageChoice>& choices, const std::string& current, bool enabled,
                                platform::ActionTarget* target);
  static void refill(platform::PopUpButton& popup, const std::vector<LanguageChoice>& choices,
                     const std::string& current);
};

}  // namespace tavrin
