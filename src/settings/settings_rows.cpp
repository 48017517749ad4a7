/*
 * Each recipe makes a control, ties it to the row identifier and hands it to the builder as part
 * of a card in the given group. The pop-up and switch rows set target, action and registration
 * themselves, while the two button rows leave the making of the button to the builder. The
 * identifier is the link to the refresh, which looks controls up by it, so it must match the one
 * used there.
 */
#include "settings/settings_rows.h"

namespace tavrin {

std::shared_ptr<SettingsPopUp> SettingsRows::popUpRow(SettingsPageContext& context, const std::string& id,
                                                      const std::string& title, const std::string& note,
                                                      const std::vector<SettingsChoice>& items,
                                                      platform::StackView& group) {
  auto popup = std::make_shared<SettingsPopUp>(platform::Rect(), false);
  popup->setTarget(context.target);
  popup->setAction("settingsChoice");
  popup->setIdentifier(id);
  popup->accessibility().label = title;
  for (const auto& item : items) {
    popup->addItem(item.title);
    // The value goes onto the item just added, so this has to follow `addItem` directly. The
    // refresh later selects an item by this value, not by its title.
    SettingsDispatcher::setItemValue(*popup->lastItem(), item.value);
  }
  // Caps the width at 260 points, so a long item title cannot widen the control beyond that;
  // shorter ones may stay narrower.
  popup->widthAnchor().constraintLessThanOrEqualToConstant(kPopUpMaxWidth)->setActive(true);
  context.registry.addPopup(id, popup);
  context.builder.card(title, note, popup, group);
  return popup;
}

std::shared_ptr<LimeSwitch> SettingsRows::switchRow(SettingsPageContext& context, const std::string& id,
                                                    const std::string& title, const std::string& note,
                                                    platform::StackView& group) {
  auto control = std::make_shared<LimeSwitch>();
  control->setTarget(context.target);
  control->setAction("settingsSwitched");
  control->setIdentifier(id);
  // The visible title belongs to the card, so the control itself needs it as a label for assistive
  // software.
  control->accessibility().label = title;
  context.registry.addSwitch(id, control);
  context.builder.card(title, note, control, group);
  return control;
}

std::shared_ptr<VantleButton> SettingsRows::buttonRow(SettingsPageContext& context, const std::string& id,
                                                      const std::string& buttonTitle, const std::string& action,
                                                      const std::string& cardTitle, const std::string& note,
                                                      platform::StackView& group) {
  auto button = context.builder.button(id, buttonTitle, action);
  context.builder.card(cardTitle, note, button, group);
  return button;
}

std::shared_ptr<VantleButton> SettingsRows::menuRow(SettingsPageContext& context, const std::string& id,
                                                    std::vector<SettingsMenuItem> items, const std::string& cardTitle,
                                                    const std::string& note, platform::StackView& group) {
  auto button = context.builder.button(id, "Open…", "popSettingsMenu");
  button->setIdentifier(id);
  // The items are kept in the registry, not in the button. Because both use the same identifier,
  // `registry.menu` can find the items from the button's identifier.
  context.registry.setMenu(id, std::move(items));
  context.builder.card(cardTitle, note, button, group);
  return button;
}

}  // namespace tavrin
