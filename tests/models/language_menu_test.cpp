// The language menu the quick controls pop up and the General page's pop-up refill.
#include "models/language_menu.h"

#include <gtest/gtest.h>

#include "platform/ui/window.h"

namespace tavrin {
namespace {

// Shared by the tests below, which rely on its order: index 1 is Tamil and index 2 is Bengali.
// Hindi is absent on purpose for the no-match case.
const std::vector<LanguageChoice> lite = {{"auto", "Auto-detect"}, {"ta", "Tamil"}, {"bn", "Bengali"}, {"en", "English"}};

// Stands in for the object that receives menu actions and keeps a list of what arrived, in order.
class Recorder final : public platform::ActionTarget {
 public:
  // Records "action:code". A sender that is not a menu item, or an item carrying no string, leaves
  // the part after the colon empty.
  bool performAction(const std::string& action, platform::UIObject* sender) override {
    auto* item = dynamic_cast<platform::MenuItem*>(sender);
    const auto* code = item ? item->representedAs<std::string>() : nullptr;
    performed.push_back(action + ":" + (code ? *code : ""));
    return true;
  }
  // Claims every action, so an item found disabled after update() was not disabled for lack of a
  // receiver.
  bool respondsToAction(const std::string&) const override { return true; }
  std::vector<std::string> performed;
};

TEST(LanguageMenuTest, ItemsMarkTheCurrentLanguageFollowTheGateAndSendTheirCode) {
  // One recorder serves both passes, so an action leaking from the disabled menu would show up as
  // a second entry at the end.
  Recorder target;
  for (const bool enabled : {true, false}) {
    const auto menu = LanguageMenu::make(lite, "bn", enabled, &target);
    ASSERT_EQ(menu->numberOfItems(), 4u);
    std::vector<std::string> titles;
    for (const auto& item : menu->items()) {
      titles.push_back(item->title());
      EXPECT_EQ(item->isEnabled(), enabled);
      // Compares two truths, so it fails both when Bengali is unmarked and when another item is
      // marked.
      EXPECT_EQ(item->state() == platform::ControlState::on, item->title() == "Bengali");
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Auto-detect", "Tamil", "Bengali", "English"}));
    menu->update();  // the gate decides, not who answers the action
    EXPECT_EQ(menu->itemAt(0)->isEnabled(), enabled);
    EXPECT_EQ(menu->performActionForItemAt(1), enabled);
  }
  // Two attempts were made on the Tamil item, but just the enabled pass delivered one.
  EXPECT_EQ(target.performed, std::vector<std::string>{"setLanguage:ta"});
}

TEST(LanguageMenuTest, RefillingThePopUpSelectsTheCurrentLanguageOrNothing) {
  platform::PopUpButton popup;
  // Refilling has to remove this item; appending would leave five titles.
  popup.addItem("Stale");
  LanguageMenu::refill(popup, lite, "ta");
  EXPECT_EQ(popup.itemTitles(), (std::vector<std::string>{"Auto-detect", "Tamil", "Bengali", "English"}));
  EXPECT_EQ(popup.titleOfSelectedItem(), "Tamil");
  // Checks the pointer before the next line follows it.
  ASSERT_NE(popup.itemAt(2)->representedAs<std::string>(), nullptr);
  EXPECT_EQ(*popup.itemAt(2)->representedAs<std::string>(), "bn");
  platform::PopUpButton none;
  LanguageMenu::refill(none, lite, "hi");
  EXPECT_EQ(none.numberOfItems(), 4u);
  EXPECT_EQ(none.indexOfSelectedItem(), 0) << "no choice is Hindi: the pop-up keeps its own first item";
}

TEST(LanguageMenuTest, APopUpGoesJustBelowTheSenderOnScreen) {
  // The window's origin (100, 200) plus the row's (20, 50) plus the offset (0, -4) gives (120,
  // 246) on screen. A borderless window has no frame to shift the content, and y grows upwards, so
  // -4 lies below the row.
  platform::Window window(platform::Rect(100, 200, 300, 200), platform::WindowStyle::borderless);
  auto row = std::make_shared<platform::View>(platform::Rect(20, 50, 260, 30));
  window.contentView()->addSubview(row);
  Recorder target;
  const auto menu = LanguageMenu::make(lite, "auto", true, &target);
  menu->popUp(platform::Point{0, -4}, *row);
  ASSERT_TRUE(menu->lastPopUp().has_value());
  EXPECT_DOUBLE_EQ(menu->lastPopUp()->x, 120);
  EXPECT_DOUBLE_EQ(menu->lastPopUp()->y, 246);
  EXPECT_TRUE(menu->isOpen()) << "without a display it only plays its opening";
  std::optional<platform::Point> shown;
  platform::Menu::setPopUpPresenter([&shown](platform::Menu&, platform::Point at) { shown = at; });
  menu->popUp(platform::Point{0, -4}, *row);
  // The presenter is static and holds a reference to the local variable shown, so it must be
  // cleared before this test returns.
  platform::Menu::setPopUpPresenter(nullptr);
  ASSERT_TRUE(shown.has_value());
  EXPECT_DOUBLE_EQ(shown->x, 120);
}

}  // namespace
}  // namespace tavrin
