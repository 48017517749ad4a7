/*
 * Checks the view layer without a running event loop: each test builds a small tree of views,
 * drives it through calls such as performClick, fire or layoutSubtreeIfNeeded, and compares the
 * resulting frames, states or responders. Coordinate conversion runs as a parameterized test over
 * one shared Tree fixture, which hit testing uses too. Several tests reset the shared Application
 * first, because its appearance and key window would otherwise carry over from one test to the
 * next.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/tab_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace tavrin::platform {
namespace {

// root 200x100 (unflipped) > child at (20, 10, 100, 50) > leaf at (5, 5, 10, 10)
struct Tree {
  std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 200, 100));
  std::shared_ptr<View> child = std::make_shared<View>(Rect(20, 10, 100, 50));
  std::shared_ptr<View> leaf = std::make_shared<View>(Rect(5, 5, 10, 10));
  // The leaf is left at its default, unflipped, so its own y counts up from its bottom edge in
  // each case below. The Tree owns all three views, which keeps the raw pointers taken from it
  // valid for the length of a test.
  Tree(bool rootFlipped, bool childFlipped) {
    root->setFlipped(rootFlipped);
    child->setFlipped(childFlipped);
    root->addSubview(child);
    child->addSubview(leaf);
  }
};

struct ConversionCase {
  const char* name;
  bool rootFlipped;
  bool childFlipped;
  Point inLeaf;
  Point expectedInRoot;
};

class PointConversion : public ::testing::TestWithParam<ConversionCase> {};

// Each case is checked three ways: leaf to root, back again, and leaf to root through
// convertPointTo, so the two directions and the two spellings must agree.
TEST_P(PointConversion, RoundTripsThroughTheTree) {
  const auto& c = GetParam();
  Tree t(c.rootFlipped, c.childFlipped);
  Point p = t.root->convertPoint(c.inLeaf, t.leaf.get());
  EXPECT_EQ(p, c.expectedInRoot) << c.name;
  EXPECT_EQ(t.leaf->convertPoint(p, t.root.get()), c.inLeaf) << c.name;
  EXPECT_EQ(t.leaf->convertPointTo(c.inLeaf, t.root.get()), c.expectedInRoot) << c.name;
}

// The last case by hand: leaf y 3 is 7 below the leaf's top, so it is 5 + 7 = 12 from the flipped
// child's top and 10 + 12 = 22 from the flipped root's top; x is 20 + 5 + 2 = 27.
INSTANTIATE_TEST_SUITE_P(
    Cases, PointConversion,
    ::testing::Values(
        // Unflipped everywhere: offsets add up.
        ConversionCase{"both unflipped", false, false, {0, 0}, {25, 15}},
        // Flipped child: the leaf's frame y counts from the child's top.
        ConversionCase{"flipped child", false, true, {0, 0}, {25, 10 + 50 - 5 - 10}},
        // Flipped root: the child's frame y counts from the root's top.
        ConversionCase{"flipped root", true, false, {0, 0}, {25, 10 + 50 - 5}},
        ConversionCase{"both flipped", true, true, {2, 3}, {27, 22}}));

TEST(ViewTree, HitTestFindsTheDeepestVisibleView) {
  Tree t(true, true);
  auto over = std::make_shared<View>(Rect(0, 0, 10, 10));
  t.child->addSubview(over);  // on top of the leaf's corner
  struct Case {
    Point point;
    View* expected;
  } cases[] = {
      {{32, 22}, t.leaf.get()},    // leaf at root (25..35, 15..25)
      {{21, 11}, over.get()},      // the later subview is on top
      {{100, 50}, t.child.get()},  // inside the child only
      {{150, 80}, t.root.get()},
      {{250, 10}, nullptr},
  };
  // hitTest takes points in the superview's (here the window's) coordinates.
  auto hit = [&](Point inRoot) { return t.root->hitTest(t.root->convertPointTo(inRoot, nullptr)); };
  for (const auto& c : cases) {
    EXPECT_EQ(hit(c.point), c.expected) << c.point.x << "," << c.point.y;
  }
  // Root point (32, 22) is (12, 12) in the child, past the 10x10 extent of the other subview, so
  // with the leaf hidden only the child is left to take the hit.
  t.leaf->setHidden(true);
  EXPECT_EQ(hit({32, 22}), t.child.get());
}

TEST(ViewTree, SubviewOrderAndRemoval) {
  auto root = std::make_shared<View>();
  auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
  root->addSubview(a);
  root->addSubview(c);
  root->insertSubview(b, 1);
  // An assertion that ends the test, since the next line indexes into the list.
  ASSERT_EQ(root->subviews().size(), 3u);
  EXPECT_EQ(root->subviews()[1], b);
  // Adding a view that is already a subview moves it and makes no second entry: a, b, c becomes b,
  // c, a. That is why two remain once b is removed.
  root->addSubview(a, true, c.get());  // move a above c
  EXPECT_EQ(root->subviews().back(), a);
  b->removeFromSuperview();
  EXPECT_EQ(b->superview(), nullptr);
  EXPECT_EQ(root->subviews().size(), 2u);
  // Constraints to a removed view stop applying.
  auto cons = a->widthAnchor().constraintEqualTo(c->widthAnchor());
  // The test still holds c after its removal, so the constraint goes inactive because c left the
  // tree, not because c was destroyed.
  cons->setActive(true);
  c->removeFromSuperview();
  EXPECT_FALSE(cons->isActive());
}

TEST(ViewTree, EffectiveAppearanceIsInherited) {
  Application::shared().resetForTesting();
  auto root = std::make_shared<View>();
  auto child = std::make_shared<View>();
  root->addSubview(child);
  EXPECT_EQ(child->effectiveAppearance().name(), Appearance::kAqua);
  Application::shared().setAppearance(Appearance::darkAqua());
  EXPECT_EQ(child->effectiveAppearance().name(), Appearance::kDarkAqua);
  // The nearest setting wins: the root's own appearance overrides the application's, which is
  // still dark at this point.
  root->setAppearance(Appearance::aqua());
  EXPECT_EQ(child->effectiveAppearance().name(), Appearance::kAqua);
  Application::shared().resetForTesting();
}

TEST(ViewTree, ClickRecognizerSendsItsNamedAction) {
  Application::shared().resetForTesting();
  ActionHandlers target;
  View* seen = nullptr;
  // The sender arrives as a plain UIObject. The cast is unchecked and holds because only the click
  // recognizer sends this action here.
  target.on("showTryPage", [&](UIObject* sender) {
    seen = static_cast<ClickGestureRecognizer*>(sender)->view();
  });
  auto v = std::make_shared<View>();
  auto rec = std::make_shared<ClickGestureRecognizer>(&target, "showTryPage");
  v->addGestureRecognizer(rec);
  EXPECT_TRUE(rec->fire());
  EXPECT_EQ(seen, v.get());
  // A disabled recognizer reports false and sends nothing, so the handler's count stays at 1.
  rec->isEnabled = false;
  EXPECT_FALSE(rec->fire());
  EXPECT_EQ(target.count("showTryPage"), 1);
}

TEST(ViewTree, ButtonsToggleAndSendActions) {
  Application::shared().resetForTesting();
  ActionHandlers target;
  int clicks = 0;
  target.on("toggle", [&](UIObject*) { ++clicks; });
  auto check = Button::checkbox("Sounds", &target, "toggle");
  check->performClick();
  EXPECT_EQ(check->state(), ControlState::on);
  check->performClick();
  EXPECT_EQ(check->state(), ControlState::off);
  // A click on a disabled button does not reach the handler, so the count stays at the two earlier
  // clicks.
  check->setEnabled(false);
  check->performClick();
  EXPECT_EQ(clicks, 2);

  // The two radio buttons share a superview and an action, and choosing one turns the other off.
  // No handler is registered for "pick"; the states change without one.
  auto group = std::make_shared<View>();
  auto r1 = Button::radioButton("Top", &target, "pick");
  auto r2 = Button::radioButton("Bottom", &target, "pick");
  group->addSubview(r1);
  group->addSubview(r2);
  r1->performClick();
  r2->performClick();
  EXPECT_EQ(r1->state(), ControlState::off);
  EXPECT_EQ(r2->state(), ControlState::on);
}

TEST(ViewTree, ScrollingShowsARectAndSurvivesLayout) {
  auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 300, 200));
  auto doc = std::make_shared<StackView>();
  doc->setOrientation(Orientation::vertical);
  doc->setTranslatesAutoresizingMaskIntoConstraints(false);
  std::vector<std::shared_ptr<View>> rows;
  for (int i = 0; i < 10; ++i) {
    auto row = std::make_shared<View>();
    row->heightAnchor().constraintEqualToConstant(50)->setActive(true);
    doc->addArrangedSubview(row);
    rows.push_back(row);
  }
  auto flippedDoc = std::make_shared<View>();
  flippedDoc->setFlipped(true);
  scroll->setDocumentView(flippedDoc);
  flippedDoc->setTranslatesAutoresizingMaskIntoConstraints(false);
  flippedDoc->addSubview(doc);
  ClipView* clip = scroll->contentView();
  // The document is tied to the clip view on three sides only. Its height is left to the stack
  // view inside it, so it can grow past the 200 visible points.
  LayoutConstraint::activate({flippedDoc->leadingAnchor().constraintEqualTo(clip->leadingAnchor()),
                              flippedDoc->trailingAnchor().constraintEqualTo(clip->trailingAnchor()),
                              flippedDoc->topAnchor().constraintEqualTo(clip->topAnchor()),
                              doc->leadingAnchor().constraintEqualTo(flippedDoc->leadingAnchor()),
                              doc->trailingAnchor().constraintEqualTo(flippedDoc->trailingAnchor()),
                              doc->topAnchor().constraintEqualTo(flippedDoc->topAnchor()),
                              doc->bottomAnchor().constraintEqualTo(flippedDoc->bottomAnchor())});
  scroll->layoutSubtreeIfNeeded();
  // Ten rows of 50 with nine gaps of 8 make 572; the width of 300 comes from the clip view.
  EXPECT_EQ(flippedDoc->frame(), Rect(0, 0, 300, 10 * 50 + 9 * 8));
  View* last = rows.back().get();
  // The last row spans 522 to 572 in the document, so the clip has to move down by 572 - 200 = 372
  // to show it, which brings the row's lower edge level with the clip's.
  EXPECT_TRUE(last->scrollRectToVisible(last->bounds()));
  Rect inClip = clip->convertRect(last->bounds(), last);
  EXPECT_DOUBLE_EQ(inClip.maxY(), clip->bounds().maxY());
  // The document's top is constrained to the clip's, yet another layout pass must keep the scroll
  // offset of 372.
  scroll->setNeedsLayout();
  scroll->layoutSubtreeIfNeeded();
  EXPECT_DOUBLE_EQ(clip->bounds().minY(), 572 - 200);
  scroll->scrollToTop();
  EXPECT_DOUBLE_EQ(clip->bounds().minY(), 0);
}

TEST(ViewTree, WindowKeyViewLoopRunsTopToBottomLeftToRight) {
  Application::shared().resetForTesting();
  Window window(Rect(100, 100, 400, 300), WindowStyle::titled | WindowStyle::closable);
  auto content = window.contentView();
  auto bottom = Button::withTitle("Bottom", nullptr, "");
  auto topRight = Button::withTitle("Right", nullptr, "");
  auto topLeft = Button::withTitle("Left", nullptr, "");
  auto label = TextField::labelWithString("Not focusable");
  // Text that can only be selected takes a click, not Tab.
  auto selectable = TextField::wrappingLabelWithString("Selectable message");
  selectable->setSelectable(true);
  // This text and the label lie between the two rows of buttons, so either would show up between
  // "Right" and "Bottom" if the loop took it in.
  selectable->setFrame(Rect(10, 200, 200, 16));
  content->addSubview(selectable);
  bottom->setFrame(Rect(10, 10, 80, 21));
  topRight->setFrame(Rect(200, 250, 80, 21));
  topLeft->setFrame(Rect(10, 250, 80, 21));
  label->setFrame(Rect(10, 150, 80, 16));
  // The buttons are added in an order unlike the expected one, so the loop has to come from their
  // frames. With y counting upwards, 250 is the upper row.
  content->addSubview(bottom);
  content->addSubview(topRight);
  content->addSubview(topLeft);
  content->addSubview(label);
  // Comes after all frames and subviews are set, as the loop is worked out from them.
  window.recalculateKeyViewLoop();
  EXPECT_EQ(topLeft->nextKeyView(), topRight.get());
  EXPECT_EQ(topRight->nextKeyView(), bottom.get());
  EXPECT_EQ(bottom->nextKeyView(), topLeft.get());
  EXPECT_EQ(label->nextKeyView(), nullptr);
  EXPECT_EQ(selectable->nextKeyView(), nullptr);
  EXPECT_TRUE(selectable->acceptsFirstResponder());

  // Set before the window is shown, so that the window becomes key with this button already as
  // first responder.
  window.setInitialFirstResponder(topLeft.get());
  window.makeKeyAndOrderFront();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.isKeyWindow());
  EXPECT_EQ(window.firstResponder(), topLeft.get());
  window.selectNextKeyView();
  EXPECT_EQ(window.firstResponder(), topRight.get());
  EXPECT_FALSE(window.makeFirstResponder(label.get()));
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(Application::shared().keyWindow(), nullptr);
}

TEST(ViewTree, WindowContentFollowsTheFrame) {
  Window window(Rect(0, 0, 880, 600), WindowStyle::titled | WindowStyle::resizable);
  // The frame is 28 taller than the content (600 + 28 = 628), and the same 28 gives 916 + 28 = 944
  // after the resize below.
  EXPECT_EQ(window.frame().size, (Size{880, 628}));
  EXPECT_EQ(window.contentView()->superview(), window.frameView());
  window.setContentSize({880, 916});
  EXPECT_EQ(window.contentView()->frame(), Rect(0, 0, 880, 916));
  EXPECT_EQ(window.frameView()->frame(), Rect(0, 0, 880, 944));
  EXPECT_EQ(window.contentView()->window(), &window);
}

TEST(ViewTree, TabViewShowsOnlyTheSelectedPage) {
  auto tabs = std::make_shared<TabView>();
  tabs->setFrame(Rect(0, 0, 500, 400));
  std::vector<std::shared_ptr<TabViewItem>> items;
  for (const char* name : {"General", "Model", "About"}) {
    auto item = std::make_shared<TabViewItem>(name);
    item->setLabel(name);
    item->setView(std::make_shared<ScrollView>());
    tabs->addTabViewItem(item);
    items.push_back(item);
  }
  EXPECT_EQ(tabs->selectedTabViewItem(), items[0].get());
  std::vector<std::string> selected;
  // Hooked up only after the pages are added, so the automatic selection of the first one is not
  // recorded.
  tabs->didSelect = [&](TabViewItem& i) { selected.push_back(i.label()); };
  tabs->selectTabViewItemAt(2);
  EXPECT_TRUE(tabs->selectTabViewItemWithIdentifier("Model"));
  EXPECT_EQ(selected, (std::vector<std::string>{"About", "Model"}));
  // Pages that are not selected are taken out of the tree, not just hidden, so one subview
  // remains. It was created without a frame and is given the tab view's full 500x400.
  ASSERT_EQ(tabs->subviews().size(), 1u);
  EXPECT_EQ(tabs->subviews()[0], items[1]->view());
  EXPECT_EQ(items[1]->view()->frame(), Rect(0, 0, 500, 400));
}

}  // namespace
}  // namespace tavrin::platform
