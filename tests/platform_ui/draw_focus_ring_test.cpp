// The keyboard focus ring: drawn around the focused control, in its shape,
// only while the window is key and the keyboard moved the focus.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/window.h"

namespace tavrin::platform {
namespace {

// Also used to turn view coordinates, where y grows upwards, into picture coordinates, where y
// grows downwards.
constexpr double kContentHeight = 120;

// Holds one window per picture comparison. Tests render it before and after focusing a control and
// compare single pixels, so everything but the focus has to stay the same between the two
// pictures.
class FocusRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application::shared().resetForTesting();
    window_ = std::make_unique<Window>(Rect(0, 0, 200, kContentHeight), WindowStyle::titled);
    window_->contentView()->layer().backgroundColor = Color::white();
  }
  void TearDown() override {
    // The window goes before the application is reset, and the tests that rebuild it in a loop
    // keep the same order.
    window_.reset();
    Application::shared().resetForTesting();
  }

  template <class T>
  std::shared_ptr<T> place(std::shared_ptr<T> control, const Rect& frame) {
    control->setFrame(frame);
    window_->contentView()->addSubview(control);
    return control;
  }
  // Keyboard focus on `control` in the key window.
  void tabTo(Control& control) {
    window_->makeKeyAndOrderFront();
    // A failed assertion here leaves only this helper, not the test that called it; the pixel
    // checks that follow still run.
    ASSERT_TRUE(window_->makeFirstResponder(&control));
    window_->setShowsKeyboardFocus(true);
  }
  Bitmap picture() { return renderView(*window_->contentView(), 2); }

  // Picture points (y down) just outside a control's left edge, and just
  // outside its top-left corner.
  static Point besideLeftEdge(const Rect& frame) {
    // For the frame (40, 40, 80, 30), maxY is 70, so the top edge is at picture y 50 and the
    // middle at 65: the point is (38.5, 65).
    return {frame.minX() - 1.5, kContentHeight - frame.maxY() + frame.height() / 2};
  }
  // For the same frame this is (38.5, 48.5), diagonally off the corner, where a square ring
  // reaches and a rounded one does not.
  static Point besideCorner(const Rect& frame) { return {frame.minX() - 1.5, kContentHeight - frame.maxY() - 1.5}; }
  static Point inside(const Rect& frame) { return {frame.minX() + 4, kContentHeight - frame.maxY() + 4}; }

  std::unique_ptr<Window> window_;
};

TEST_F(FocusRingTest, ShowsOnlyForKeyboardFocusOnAnEnabledVisibleControlOfTheKeyWindow) {
  struct Case {
    const char* what;
    // Runs after the button has been tabbed to, so each row but the first takes away a single
    // condition for the ring.
    std::function<void(Window&, Button&)> arrange;
    bool ring;
  };
  const Case cases[] = {
      {"tabbed to", [](Window&, Button&) {}, true},
      {"focused by the pointer", [](Window& w, Button&) { w.setShowsKeyboardFocus(false); }, false},
      {"window not key", [](Window& w, Button&) { w.resignKeyWindow(); }, false},
      {"window ordered out", [](Window& w, Button&) { w.orderOut(); }, false},
      {"ring type none", [](Window&, Button& b) { b.focusRingType = FocusRingType::none; }, false},
      {"disabled", [](Window&, Button& b) { b.setEnabled(false); }, false},
      {"hidden superview", [](Window&, Button& b) { b.superview()->setHidden(true); }, false},
      {"focus moved off", [](Window& w, Button&) { w.makeFirstResponder(nullptr); }, false},
  };
  const Rect frame(40, 40, 80, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row gets a new window, since the row before may have left its window hidden, ordered
    // out or no longer key.
    window_.reset();
    SetUp();
    // A view between the content view and the button, so that the "hidden superview" row hides
    // this one and leaves the content view alone.
    auto holder = place(std::make_shared<View>(Rect(0, 0, 200, kContentHeight)), Rect(0, 0, 200, kContentHeight));
    auto button = Button::withTitle("Press", nullptr, "");
    button->setBordered(false);
    button->setFrame(frame);
    holder->addSubview(button);
    // The reference picture is taken before the focus moves, so a difference beside the button can
    // be put down to the ring.
    const Bitmap unfocused = picture();
    tabTo(*button);
    c.arrange(*window_, *button);
    const Bitmap shown = picture();
    EXPECT_EQ(shown.pixelAtPoint(besideLeftEdge(frame)) != unfocused.pixelAtPoint(besideLeftEdge(frame)), c.ring);
    // The ring lies outside the control: its own picture is untouched.
    EXPECT_EQ(shown.pixelAtPoint(inside(frame)), unfocused.pixelAtPoint(inside(frame)));
    // The reported rectangle has to agree with the pixels: empty exactly when no ring is expected.
    EXPECT_EQ(focusRingRect(*window_).isEmpty(), !c.ring);
  }
}

TEST_F(FocusRingTest, TheRingFollowsEachControlsMask) {
  struct Case {
    const char* what;
    std::function<std::shared_ptr<Control>()> make;
    bool squareCorner;  // whether the ring reaches the bounds' corner
  };
  // The frame is set after the control is made, so all rows share one size and differ only in
  // outline. With the radius of 10, the corner's arc is centred on picture point (50, 66); the
  // sample at (38.5, 54.5) is about 16.3 away, some 6.3 outside the outline.
  const Case cases[] = {
      {"plain button: the bounds",
       [] {
         auto b = Button::withTitle("Plain", nullptr, "");
         b->setBordered(false);
         return b;
       },
       true},
      {"bezel: rounded", [] { return Button::withTitle("Bezel", nullptr, ""); }, false},
      {"layer with a radius: rounded as the layer",
       [] {
         auto b = Button::withTitle("Layer", nullptr, "");
         b->setBordered(false);
         b->layer().cornerRadius = 10;
         return b;
       },
       false},
      {"switch: a capsule", [] { return std::make_shared<Switch>(); }, false},
  };
  const Rect frame(40, 40, 60, 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window_.reset();
    SetUp();
    auto control = place(c.make(), frame);
    const Bitmap unfocused = picture();
    tabTo(*control);
    const Bitmap shown = picture();
    // The middle of the left edge is straight or nearly so in every shape, so the ring must show
    // there whatever the corners do.
    EXPECT_NE(shown.pixelAtPoint(besideLeftEdge(frame)), unfocused.pixelAtPoint(besideLeftEdge(frame)));
    EXPECT_EQ(shown.pixelAtPoint(besideCorner(frame)) != unfocused.pixelAtPoint(besideCorner(frame)),
              c.squareCorner);
    // Nothing further out than the ring's width.
    const Point far{frame.minX() - kFocusRingWidth - 1.5, besideLeftEdge(frame).y};
    EXPECT_EQ(shown.pixelAtPoint(far), unfocused.pixelAtPoint(far));
  }
}

TEST_F(FocusRingTest, AScrollViewCutsTheRingOfAControlScrolledToItsEdge) {
  // The frame (50, 30, 100, 60) ends at y 90, which puts the clip's top edge at picture y 30.
  auto scroll = place(std::make_shared<ScrollView>(Rect(0, 0, 100, 60)), Rect(50, 30, 100, 60));
  auto document = std::make_shared<View>(Rect(0, 0, 100, 200));
  // In a flipped document y grows downwards, so the button's y of 100 is its top edge. The
  // document is 200 high and 60 of it shows, so scrolling to 100 stays within the furthest offset
  // of 140.
  document->setFlipped(true);
  auto button = Button::withTitle("Deep", nullptr, "");
  button->setBordered(false);
  button->setFrame(Rect(20, 100, 60, 24));
  document->addSubview(button);
  scroll->setDocumentView(document);
  scroll->layoutSubtreeIfNeeded();
  // The button's top edge is the clip view's top edge.
  scroll->contentView()->scrollToPoint({0, 100});
  // Taken after the scroll, so that the moved content is in both pictures and only the ring
  // differs.
  const Bitmap unfocused = picture();
  tabTo(*button);
  const Bitmap shown = picture();
  const double clipTop = kContentHeight - 90;
  // The button's left edge is at 50 + 20 = 70 and its height is 24, so the second point, (68.5,
  // 42), is level with its middle. The first, (80, 28.5), is above the button's own top edge,
  // where an uncut ring would show.
  const Point aboveClip{80, clipTop - 1.5}, beside{70 - 1.5, clipTop + 12};
  EXPECT_NE(shown.pixelAtPoint(beside), unfocused.pixelAtPoint(beside));
  EXPECT_EQ(shown.pixelAtPoint(aboveClip), unfocused.pixelAtPoint(aboveClip));
}

}  // namespace
}  // namespace tavrin::platform
