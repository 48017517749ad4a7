/*
 * Fills two kinds of widget from the same list of choices, storing each code as the item's
 * represented object so a pick can be read by code instead of by title.
 */
#include "models/language_menu.h"

namespace tavrin {

platform::MenuPtr LanguageMenu::make(const std::vector<LanguageChoice>& choices, const std::string& current,
                                     bool enabled, platform::ActionTarget* target) {
  auto menu = std::make_shared<platform::Menu>();
  // The gate decides, not who answers the action.
  menu->autoenablesItems = false;
  for (const auto& choice : choices) {
    auto* item = menu->addItem(choice.name, "setLanguage");
    item->setTarget(target);
    item->setRepresentedObject(choice.code);
    item->setState(choice.code == current ? platform::ControlState::on : platform::ControlState::off);
    item->setEnabled(enabled);
  }
  return menu;
}

void LanguageMenu::refill(platform::PopUpButton& popup, const std::vector<LanguageChoice>& choices,
                          const std::string& current) {
  popup.removeAllItems();
  for (const auto& choice : choices) {
    popup.addItem(choice.name);
    popup.lastItem()->setRepresentedObject(choice.code);
  }
  // Rows were added in the order of `choices`, so the index doubles as the row number. When no
  // code equals `current`, nothing is selected here.
  for (std::size_t index = 0; index < choices.size(); ++index) {
    if (choices[index].code != current) continue;
    popup.selectItemAt(static_cast<int>(index));
    return;
  }
}

}  // namespace tavrin
