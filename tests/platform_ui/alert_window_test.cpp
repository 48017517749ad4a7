/*
 * Builds windows from alert descriptions and checks the resulting view tree as soon as it is made.
 * Each test fills in an Alert, hands it to AlertWindow::make and finds the controls in the content
 * view by tag or identifier. The first test compares their frames with the dialog's bounds and
 * with one another, over several mixes of titles and accessories. The second clicks a button and
 * reads the tag that reaches the action target. The fixture resets the shared application around
 * each test, so none inherits another's state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/alert.h"
#include "platform/ui/alert_window.h"
#include "platform/ui/application.h"
#include "platform/ui/popup_button.h"

namespace tavrin::platform {
namespace {

class AlertWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Application::shared().resetForTesting(); }
  void TearDown() override { Application::shared().resetForTesting(); }
};

std::string describe(const Rect& r) {
  return "(" + std::to_string(r.minX()) + ", " + std::to_string(r.minY()) + ", " + std::to_string(r.width()) + " x " +
         std::to_string(r.height()) + ")";
}

// Edges count as inside: a control flush with the dialog's border passes, one that crosses it by
// any fraction fails.
bool inside(const Rect& inner, const Rect& outer) {
  return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
         inner.maxY() <= outer.maxY();
}

TEST_F(AlertWindowTest, EveryButtonAndTheAccessoryLieInsideTheDialog) {
  struct Case {
    const char* name;
    std::vector<std::string> buttons;
    double accessoryWidth;  // 0: none
    bool suppression;
  };
  const std::vector<Case> cases = {
      {"recovery: four buttons and a wide pop-up", {"Retry to text", "Export…", "Discard…", "Close"}, 440, false},
      {"two buttons, nothing else", {"Quit", "Cancel"}, 0, false},
      {"long titles", {"Keep the recording and try again later", "Discard the recording now", "Cancel"}, 0, true},
      {"an accessory wider than the buttons", {"OK"}, 700, false},
      {"no buttons", {}, 120, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Alert alert;
    alert.messageText = "Failed recording recovery";
    alert.informativeText = "Retry uses the local model with the current language settings.";
    alert.showsSuppressionButton = c.suppression;
    for (const auto& title : c.buttons) alert.addButton(title);
    // A width of 0 leaves accessoryView null, which also skips the accessory checks further down.
    if (c.accessoryWidth > 0) alert.accessoryView = std::make_shared<PopUpButton>(Rect(0, 0, c.accessoryWidth, 26));

    const auto window = AlertWindow::make(alert, nullptr);
    const Rect dialog = window->contentView()->bounds();
    EXPECT_GE(dialog.width(), AlertWindow::kMinimumWidth);

    std::vector<Rect> buttonFrames;
    for (const auto& original : alert.buttons()) {
      // Found through the tag of the alert's own button, because the frame that matters is that of
      // the view placed in this window.
      View* shown = window->contentView()->viewWithTag(original->tag());
      ASSERT_NE(shown, nullptr) << original->title();
      EXPECT_TRUE(inside(shown->frame(), dialog)) << original->title() << " at " << describe(shown->frame())
                                                  << " in " << describe(dialog);
      buttonFrames.push_back(shown->frame());
    }
    // The first on the right; none covers another.
    for (std::size_t i = 1; i < buttonFrames.size(); ++i) {
      // Frames are kept in the order of alert.buttons(). Touching edges are allowed, and with
      // fewer than two buttons there is nothing to compare.
      EXPECT_LE(buttonFrames[i].maxX(), buttonFrames[i - 1].minX()) << c.buttons[i];
    }
    if (alert.accessoryView) {
      EXPECT_EQ(alert.accessoryView->superview(), window->contentView());
      EXPECT_TRUE(inside(alert.accessoryView->frame(), dialog))
          << "accessory at " << describe(alert.accessoryView->frame()) << " in " << describe(dialog);
      for (const Rect& b : buttonFrames) EXPECT_FALSE(alert.accessoryView->frame().intersects(b));
    }
    if (c.suppression) {
      View* box = window->contentView()->viewWithIdentifier("suppression");
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(inside(box->frame(), dialog)) << describe(box->frame());
    }
  }
}

TEST_F(AlertWindowTest, AShortAlertKeepsTheMinimumWidthAndItsButtonsAnswerWithTheirTags) {
  Alert alert;
  alert.messageText = "Quit Tavrin?";
  alert.addButton("Quit");
  alert.addButton("Cancel");
  // Declared before the window, as is the captured counter, so both outlive the window that is
  // given a raw pointer to the target.
  ActionHandlers target;
  int answered = 0;
  target.on(AlertWindow::kAnswerAction, [&answered](UIObject* sender) {
    if (auto* b = dynamic_cast<Button*>(sender)) answered = b->tag();
  });
  const auto window = AlertWindow::make(alert, &target);
  EXPECT_EQ(window->contentView()->bounds().width(), AlertWindow::kMinimumWidth);
  // Cancel was added second, so it is looked up by the second button's response code.
  auto* cancel = dynamic_cast<Button*>(window->contentView()->viewWithTag(ModalResponse::alertSecondButtonReturn));
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->keyEquivalent(), "\x1b");
  // The answer is read on the next line, so the click has to reach the handler before performClick
  // returns.
  cancel->performClick();
  EXPECT_EQ(answered, ModalResponse::alertSecondButtonReturn);
}

}  // namespace
}  // namespace tavrin::platform
