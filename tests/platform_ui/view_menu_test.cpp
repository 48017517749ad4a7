/*
 * Drives menus, pop-up buttons, alerts, status items, popovers and screens from code, without a
 * user. Actions go by name to handlers registered on the fixture's target, and the tests check who
 * was called and what state was left behind. Alerts take their answers from a script, a default or
 * a responder, so a modal run returns at once. Much of this state is shared by the whole process,
 * so the fixture resets the application and the alert script around a test, and tests that replace
 * the screens put them back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "platform/ui/menu.h"
#include "platform/ui/popover.h"
#include "platform/ui/popup_button.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_item.h"

namespace tavrin::platform {
namespace {

class MenuTest : public ::testing::Test {
 protected:
  // The history is cleared here as well, because the alert test expects to find exactly its own
  // four entries.
  void SetUp() override {
    Application::shared().resetForTesting();
    Alert::clearScript();
    Alert::clearHistory();
  }
  void TearDown() override {
    // Runs while target still exists, so the application is reset before a default target set by a
    // test is destroyed.
    Application::shared().resetForTesting();
    Alert::clearScript();
  }
  ActionHandlers target;
};

TEST_F(MenuTest, ItemsPerformActionsUnlessTheyCannot) {
  std::string last;
  target.on("openSettings", [&](UIObject* sender) { last = static_cast<MenuItem*>(sender)->title(); });
  Menu menu;
  MenuItem* settings = menu.addItem("Settings…", "openSettings", ",");
  settings->setTarget(&target);
  menu.addItem(MenuItem::separatorItem());
  MenuItem* language = menu.addItem("Language");
  language->setSubmenu(std::make_shared<Menu>("Language"));
  MenuItem* orphan = menu.addItem("Nobody answers", "missingAction");
  orphan->setTarget(&target);

  // After the working item come a separator, a submenu, an action its target does not answer, and
  // an index past the end.
  struct Case {
    std::size_t index;
    bool performs;
  } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}, {9, false}};
  for (const auto& c : cases) EXPECT_EQ(menu.performActionForItemAt(c.index), c.performs) << c.index;
  EXPECT_EQ(last, "Settings…");

  // Disabling by hand lasts until the next update, which turns the item on again because its
  // target answers the action.
  settings->setEnabled(false);
  EXPECT_FALSE(menu.performActionForItemAt(0));
  menu.update();  // autoenable: answered actions and submenus are on
  EXPECT_TRUE(settings->isEnabled());
  EXPECT_TRUE(language->isEnabled());
  EXPECT_FALSE(orphan->isEnabled());
  EXPECT_EQ(language->submenu()->supermenu(), &menu);
  EXPECT_EQ(menu.indexOfItemWithTitle("Language"), 2);
  EXPECT_TRUE(menu.performKeyEquivalent(",", KeyModifier::command));
}

TEST_F(MenuTest, ActionsWithoutTargetGoToTheDefaultTarget) {
  int quits = 0;
  target.on("terminate", [&](UIObject*) { ++quits; });
  Application::shared().setDefaultTarget(&target);
  Menu menu;
  menu.addItem("Quit Tavrin", "terminate", "q");
  bool opened = false;
  menu.onWillOpen = [&](Menu&) { opened = true; };
  menu.open();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(menu.itemAt(0)->isEnabled());
  EXPECT_TRUE(menu.performActionForItemAt(0));
  EXPECT_EQ(quits, 1);
  // Performing an item also leaves the menu closed.
  EXPECT_FALSE(menu.isOpen());
}

TEST_F(MenuTest, PopUpSelectionAndRepresentedObjects) {
  PopUpButton popup;
  std::vector<std::string> codes = {"auto", "ta", "en"};
  for (const char* title : {"Auto-detect", "Tamil", "English"}) popup.addItem(title);
  for (std::size_t i = 0; i < codes.size(); ++i) popup.itemAt(i)->setRepresentedObject(codes[i]);
  EXPECT_EQ(popup.indexOfSelectedItem(), 0);
  EXPECT_EQ(popup.titleOfSelectedItem(), "Auto-detect");

  std::string chosen;
  target.on("settingsChoice", [&](UIObject* sender) {
    auto* p = static_cast<PopUpButton*>(sender);
    // The type asked for must be the one stored, here std::string, since the result is
    // dereferenced unchecked.
    chosen = *p->selectedItem()->representedAs<std::string>();
  });
  popup.setTarget(&target);
  popup.setAction("settingsChoice");
  // Acts like a user's choice: it moves the selection, the title and the check mark, and sends the
  // action.
  EXPECT_TRUE(popup.chooseItemAt(1));
  EXPECT_EQ(chosen, "ta");
  EXPECT_EQ(popup.title(), "Tamil");
  EXPECT_EQ(popup.itemAt(1)->state(), ControlState::on);
  EXPECT_EQ(popup.itemAt(0)->state(), ControlState::off);

  popup.itemAt(2)->setHidden(true);
  EXPECT_FALSE(popup.chooseItemAt(2));
  EXPECT_TRUE(popup.selectItemWithTitle("English"));  // code may still select a hidden item
  EXPECT_EQ(popup.indexOfSelectedItem(), 2);
  // An unknown title clears the selection rather than leaving "English" selected.
  EXPECT_FALSE(popup.selectItemWithTitle("Hindi"));
  EXPECT_EQ(popup.indexOfSelectedItem(), -1);
  // Finds an item by its stored code, so it does not depend on the title. The hidden item is still
  // found.
  EXPECT_EQ(popup.indexOfItemMatching([](const MenuItem& m) {
    auto* code = m.representedAs<std::string>();
    return code && *code == "en";
  }), 2);

  // In pull-down mode the first item serves as the title, and nothing counts as selected.
  PopUpButton pullDown(Rect(), true);
  pullDown.addItems({"Actions", "Copy"});
  EXPECT_EQ(pullDown.title(), "Actions");
  EXPECT_EQ(pullDown.indexOfSelectedItem(), -1);
}

TEST_F(MenuTest, PopUpIsAsWideAsItsWidestItem) {
  PopUpButton narrow, wide;
  narrow.addItems({"Top", "Bottom"});
  wide.addItems({"Top", "Bottom", "Where I put it"});
  double withArrow = narrow.intrinsicContentSize().width;
  EXPECT_GT(wide.intrinsicContentSize().width, withArrow);
  narrow.setArrowPosition(PopUpArrowPosition::noArrow);
  EXPECT_DOUBLE_EQ(narrow.intrinsicContentSize().width, withArrow - PopUpButton::kArrowWidth);
}

TEST_F(MenuTest, AlertsAnswerFromTheScriptThenTheDefault) {
  auto makeAlert = [] {
    Alert a;
    a.messageText = "Quit Tavrin?";
    a.informativeText = "A recording is kept for this session only.";
    a.addButton("Quit");
    a.addButton("Cancel");
    return a;
  };
  // Scripted answers are used up in order, 1001 and then 1002; the third alert finds the script
  // empty and gets the default, 1000. The third-button answer is returned although the alert has
  // two buttons.
  Alert::scriptResponse(ModalResponse::alertSecondButtonReturn);
  Alert::scriptResponse(ModalResponse::alertThirdButtonReturn);
  struct Case {
    int expected;
  } cases[] = {{1001}, {1002}, {1000}};
  for (const auto& c : cases) {
    Alert a = makeAlert();
    EXPECT_EQ(a.runModal(), c.expected);
  }
  Alert::setDefaultResponse(ModalResponse::alertSecondButtonReturn);
  EXPECT_EQ(makeAlert().runModal(), 1001);
  // Three alerts from the loop and one after the default was changed.
  ASSERT_EQ(Alert::history().size(), 4u);
  EXPECT_EQ(Alert::history()[0].buttonTitles, (std::vector<std::string>{"Quit", "Cancel"}));
  EXPECT_EQ(Alert::history()[0].messageText, "Quit Tavrin?");

  Alert a = makeAlert();
  EXPECT_EQ(a.buttons()[0]->keyEquivalent(), "\r");
  EXPECT_EQ(a.buttons()[1]->keyEquivalent(), "\x1b");
  EXPECT_EQ(a.buttons()[1]->tag(), ModalResponse::alertSecondButtonReturn);
  Alert::setResponder([](const Alert& shown) { return shown.messageText == "Quit Tavrin?" ? 1001 : 1000; });
  int answered = 0;
  // The handler has run by the time this returns, so answered can be read straight away. No parent
  // window is given.
  a.beginSheetModal(nullptr, [&](int r) { answered = r; });
  EXPECT_EQ(answered, 1001);
}

TEST_F(MenuTest, StatusItemClickOpensItsMenuOrSendsTheAction) {
  int toggles = 0;
  target.on("toggle", [&](UIObject*) { ++toggles; });
  auto item = StatusBar::system().statusItem(StatusItemLength::variable);
  item->button()->setTitle("Tavrin");
  item->button()->setTarget(&target);
  item->button()->setAction("toggle");
  EXPECT_NE(item->button()->window(), nullptr);
  EXPECT_GE(item->effectiveWidth(), StatusBar::kThickness);
  item->click();
  EXPECT_EQ(toggles, 1);
  auto menu = std::make_shared<Menu>();
  item->setMenu(menu);
  // Once a menu is set, a click opens it instead of sending the action, so toggles stays at 1.
  item->click();
  EXPECT_TRUE(menu->isOpen());
  EXPECT_EQ(toggles, 1);
  // The status bar is shared, so the item is taken out before the next test.
  StatusBar::system().removeStatusItem(item.get());
  EXPECT_TRUE(StatusBar::system().items().empty());
}

TEST_F(MenuTest, PopoverShowsBelowItsAnchorAndCloses) {
  Window anchorWindow(Rect(1000, 876, 30, 24), WindowStyle::borderless);
  auto content = std::make_shared<View>(Rect(0, 0, 320, 200));
  Popover popover;
  popover.behavior = PopoverBehavior::transient;
  popover.setContentViewController(std::make_shared<ViewController>(content));
  int closed = 0;
  popover.onDidClose = [&] { ++closed; };
  // The anchor covers x 1000 to 1030 and starts at y 876. With y growing upwards, minY is its
  // lower edge, so the popover's top lies one arrow height below 876 and its centre at x = 1015.
  popover.show(anchorWindow.contentView()->bounds(), anchorWindow.contentView(), RectEdge::minY);
  ASSERT_TRUE(popover.isShown());
  Rect f = popover.window()->frame();
  EXPECT_EQ(f.size, (Size{320, 200}));
  EXPECT_DOUBLE_EQ(f.maxY(), 876 - Popover::kArrowHeight);
  EXPECT_DOUBLE_EQ(f.midX(), 1015);
  EXPECT_EQ(content->window(), popover.window());
  popover.closeTransient();
  EXPECT_FALSE(popover.isShown());
  EXPECT_EQ(closed, 1);
}

// Rebuilt while shown (the quick controls on a status change): the new
// content shows at its own size, still on the screen's visible part.
TEST_F(MenuTest, APopoverWhoseContentChangesWhileShownShowsItAtItsSizeOnTheScreen) {
  Screen screen;
  screen.frame = Rect(0, 0, 1280, 900);
  screen.visibleFrame = Rect(0, 32, 1280, 868);  // a panel along the bottom
  Screen::setScreens({screen});
  // The anchor sits inside the bottom panel near the right edge. Centred on x = 1266, a popover
  // 330 wide would reach 1431, past the screen's 1280, and below the anchor there is no visible
  // room, so it has to be moved both ways.
  Window anchorWindow(Rect(1254, 4, 24, 24), WindowStyle::borderless);
  Popover popover;
  popover.setContentViewController(std::make_shared<ViewController>(std::make_shared<View>(Rect(0, 0, 330, 200))));
  popover.show(anchorWindow.contentView()->bounds(), anchorWindow.contentView(), RectEdge::minY);
  ASSERT_TRUE(popover.isShown());
  auto taller = std::make_shared<View>(Rect(0, 0, 330, 420));
  popover.setContentViewController(std::make_shared<ViewController>(taller));
  // Called after the controller is replaced, so that the open window takes the new height of 420.
  popover.contentDidChange();
  const Rect f = popover.window()->frame();
  EXPECT_EQ(f.size, (Size{330, 420}));
  EXPECT_EQ(popover.window()->contentView(), taller.get());
  EXPECT_GE(f.minX(), screen.visibleFrame.minX());
  EXPECT_LE(f.maxX(), screen.visibleFrame.maxX());
  EXPECT_GE(f.minY(), screen.visibleFrame.minY());
  EXPECT_LE(f.maxY(), screen.visibleFrame.maxY());
  popover.close();
  popover.contentDidChange();  // closed: nothing shows
  EXPECT_FALSE(popover.window()->isVisible());
  // The screen list is shared by the process, so later tests would otherwise see this one.
  Screen::resetScreens();
}

TEST_F(MenuTest, ScreensAreSettableAndObserved) {
  int changes = 0;
  int token = Screen::addObserver([&] { ++changes; });
  Screen notch;
  notch.frame = Rect(0, 0, 1512, 982);
  notch.visibleFrame = Rect(0, 0, 1512, 944);
  notch.safeAreaInsets = {38, 0, 0, 0};
  notch.auxiliaryTopLeftArea = Rect(0, 944, 662, 38);
  Screen external;
  external.frame = Rect(1512, 0, 1920, 1080);
  // Setting both screens counts as one change. The first in the list becomes the main screen.
  Screen::setScreens({notch, external});
  EXPECT_EQ(Screen::mainScreen()->safeAreaInsets.top, 38);
  EXPECT_EQ(Screen::screenFor(Rect(1600, 100, 300, 300))->frame, external.frame);
  // Removed before the reset, which would otherwise be free to raise the count above 1.
  Screen::removeObserver(token);
  Screen::resetScreens();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Screen::mainScreen()->visibleFrame, Rect(0, 0, 1440, 875));
}

}  // namespace
}  // namespace tavrin::platform
