/*
 * Builds small view trees in memory, runs constraint layout on them and compares the frames with
 * numbers worked out by hand or with those of a second tree. A typical test makes a root, adds
 * subviews, activates constraints, calls layoutSubtreeIfNeeded and then reads frames; fittingSize
 * is also asked of trees that were never laid out. Views placed by constraints go through
 * constrained first, while views inside a stack are left to the stack. The page tests compare
 * whole lists of frames, so that repeated and incremental layouts must agree exactly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/layout_engine.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"

namespace tavrin::platform {
namespace {

// A flipped root of a fixed size, as a window's content would be.
std::shared_ptr<View> flippedRoot(double w, double h) {
  auto root = std::make_shared<View>(Rect(0, 0, w, h));
  root->setFlipped(true);
  return root;
}

// Stops the view's own frame and autoresizing mask from being turned into constraints, which would
// compete with those a test activates. The same pointer comes back with its concrete type, so the
// call can wrap a factory.
template <class T>
std::shared_ptr<T> constrained(std::shared_ptr<T> v) {
  v->setTranslatesAutoresizingMaskIntoConstraints(false);
  return v;
}

// Insets are in the order top, left, bottom, right. The trailing and bottom constants are negated
// because those edges move inward by going back: a right inset of 10 in a 500 wide outer view ends
// inner at 490. Callers add inner to outer before pinning it.
void pinEdges(View& inner, View& outer, const EdgeInsets& in) {
  LayoutConstraint::activate({
      inner.leadingAnchor().constraintEqualTo(outer.leadingAnchor(), in.left),
      inner.trailingAnchor().constraintEqualTo(outer.trailingAnchor(), -in.right),
      inner.topAnchor().constraintEqualTo(outer.topAnchor(), in.top),
      inner.bottomAnchor().constraintEqualTo(outer.bottomAnchor(), -in.bottom),
  });
}

TEST(LayoutTree, CardWithEighteenPointInsetsFitsItsContent) {
  auto root = flippedRoot(400, 300);
  auto card = constrained(std::make_shared<View>());
  auto label = constrained(TextField::labelWithString("Microphone"));
  root->addSubview(card);
  card->addSubview(label);
  pinEdges(*label, *card, {18, 18, 18, 18});
  LayoutConstraint::activate({card->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 20),
                              card->topAnchor().constraintEqualTo(root->topAnchor(), 10)});
  Size natural = label->intrinsicContentSize();
  // No layout has run yet and the card has no size constraint, so its size must be solved from the
  // label and the pins.
  Size fit = card->fittingSize();
  EXPECT_DOUBLE_EQ(fit.width, natural.width + 36);
  EXPECT_DOUBLE_EQ(fit.height, natural.height + 36);

  root->layoutSubtreeIfNeeded();
  EXPECT_EQ(card->frame(), Rect(20, 10, natural.width + 36, natural.height + 36));
  // The card is not flipped: the label's y counts from the card's bottom.
  EXPECT_EQ(label->frame(), Rect(18, 18, natural.width, natural.height));
  EXPECT_EQ(LayoutEngine::lastBrokenConstraintCount(), 0);
}

// The row is 500 - 10 - 10 = 480 wide. The label and the switch keep their natural widths, two
// default gaps of 8 come off, and the spacer gets the rest.
TEST(LayoutTree, SpacerTakesTheFreeWidthOfARow) {
  auto root = flippedRoot(500, 100);
  auto label = TextField::labelWithString("Start at login");
  auto spacer = std::make_shared<View>();
  // Priority 1 makes the spacer the first to stretch or shrink, so the label is not widened
  // instead.
  spacer->setContentHuggingPriority(1, Orientation::horizontal);
  spacer->setContentCompressionResistancePriority(1, Orientation::horizontal);
  auto toggle = std::make_shared<Switch>();
  auto row = constrained(std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{label, spacer, toggle}));
  root->addSubview(row);
  pinEdges(*row, *root, {0, 10, 0, 10});
  root->layoutSubtreeIfNeeded();
  double lw = label->intrinsicContentSize().width;
  EXPECT_DOUBLE_EQ(label->frame().minX(), 0);
  EXPECT_DOUBLE_EQ(label->frame().width(), lw);
  EXPECT_EQ(toggle->frame(), Rect(480 - 38, (100 - 22) / 2.0, 38, 22));
  EXPECT_DOUBLE_EQ(spacer->frame().minX(), lw + 8);
  EXPECT_DOUBLE_EQ(spacer->frame().width(), 480 - 38 - 8 - lw - 8);
}

TEST(LayoutTree, WrappingLabelWrapsBeforeAControlShrinks) {
  auto root = flippedRoot(260, 200);
  auto text = TextField::wrappingLabelWithString(
      "Tavrin keeps the recording on this Mac when the speech engine cannot finish it.");
  // Lower than the button's resistance, so when the two do not fit, the text gives up width and
  // wraps.
  text->setContentCompressionResistancePriority(250, Orientation::horizontal);
  auto button = Button::withTitle("Try again", nullptr, "retry");
  auto row = constrained(std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{text, button}));
  row->setAlignment(StackAlignment::top);
  root->addSubview(row);
  LayoutConstraint::activate({row->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
                              row->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
                              row->topAnchor().constraintEqualTo(root->topAnchor())});
  root->layoutSubtreeIfNeeded();
  Size buttonNatural = button->intrinsicContentSize();
  EXPECT_DOUBLE_EQ(button->frame().width(), buttonNatural.width);
  EXPECT_DOUBLE_EQ(text->frame().width(), 260 - 8 - buttonNatural.width);
  double oneLine = text->intrinsicContentSize().height;
  EXPECT_GT(text->frame().height(), oneLine * 1.5);
  // The height must belong to the width the layout settled on; a height taken from the unwrapped
  // text would be too small.
  EXPECT_DOUBLE_EQ(text->frame().height(), text->heightForWidth(text->frame().width()));
  EXPECT_DOUBLE_EQ(row->frame().height(), text->frame().height());
}

struct DistributionCase {
  const char* name;
  StackDistribution distribution;
  std::vector<double> expectedWidths;
};

class RowDistribution : public ::testing::TestWithParam<DistributionCase> {};

TEST_P(RowDistribution, SharesTheRowWidth) {
  const auto& c = GetParam();
  auto root = flippedRoot(330, 40);
  std::vector<std::shared_ptr<View>> views;
  // The natural widths add up to 160, but the row has 330 - 2 * 10 = 310 for its views. A
  // distribution either shares out the spare 150 or leaves it outside the views.
  for (double w : {40.0, 80.0, 40.0}) {
    auto v = std::make_shared<View>();
    auto natural = v->widthAnchor().constraintEqualToConstant(w);
    // Weak enough for fillEqually to override. As required widths, 40, 80 and 40 could not be made
    // equal without breaking a constraint.
    natural->setPriority(LayoutPriority::defaultLow);
    natural->setActive(true);
    views.push_back(v);
  }
  auto row = constrained(std::make_shared<StackView>(views));
  row->setDistribution(c.distribution);
  row->setSpacing(10);
  root->addSubview(row);
  pinEdges(*row, *root, {});
  root->layoutSubtreeIfNeeded();
  for (std::size_t i = 0; i < views.size(); ++i) {
    EXPECT_NEAR(views[i]->frame().width(), c.expectedWidths[i], 1.0 / 1024) << c.name << " view " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowDistribution,
    ::testing::Values(DistributionCase{"fillEqually", StackDistribution::fillEqually, {310.0 / 3, 310.0 / 3, 310.0 / 3}},
                      DistributionCase{"gravity keeps natural widths", StackDistribution::gravityAreas, {40, 80, 40}},
                      DistributionCase{"equalSpacing keeps natural widths", StackDistribution::equalSpacing,
                                       {40, 80, 40}}));

// Three views of 20 leave 300 - 60 = 240 for two gaps of 120, so the views start at 0, 20 + 120 =
// 140 and 140 + 20 + 120 = 280.
TEST(LayoutTree, EqualSpacingMakesEqualGaps) {
  auto root = flippedRoot(300, 40);
  std::vector<std::shared_ptr<View>> views;
  for (int i = 0; i < 3; ++i) {
    auto v = std::make_shared<View>();
    v->setIdentifier("v" + std::to_string(i));
    views.push_back(v);
  }
  auto row = constrained(std::make_shared<StackView>(views));
  for (auto& v : views) v->widthAnchor().constraintEqualToConstant(20)->setActive(true);
  row->setDistribution(StackDistribution::equalSpacing);
  root->addSubview(row);
  pinEdges(*row, *root, {});
  root->layoutSubtreeIfNeeded();
  EXPECT_DOUBLE_EQ(views[0]->frame().minX(), 0);
  EXPECT_DOUBLE_EQ(views[1]->frame().minX(), 140);
  EXPECT_DOUBLE_EQ(views[2]->frame().minX(), 280);
}

// The column has no superview, so its size comes from its content alone: 178 wide, and 114 high
// with the middle view hidden or 620 with it shown.
TEST(LayoutTree, FittingSizeOfAColumnWithInsetsAndCustomSpacing) {
  auto a = std::make_shared<View>();
  auto b = std::make_shared<View>();
  auto hidden = std::make_shared<View>();
  auto column = std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{a, hidden, b});
  column->setOrientation(Orientation::vertical);
  column->setAlignment(StackAlignment::leading);
  column->setSpacing(6);
  // The custom gap belongs to the view before it, so it follows a whether the next visible view is
  // the middle one or b.
  column->setCustomSpacing(20, a.get());
  column->setEdgeInsets({10, 12, 14, 16});
  LayoutConstraint::activate({a->widthAnchor().constraintEqualToConstant(100), a->heightAnchor().constraintEqualToConstant(30),
                              b->widthAnchor().constraintEqualToConstant(150), b->heightAnchor().constraintEqualToConstant(40),
                              hidden->heightAnchor().constraintEqualToConstant(500)});
  // The constraint of 500 stays active, yet a hidden view takes no room: neither its height nor
  // the gap of 6 after it counts.
  hidden->setHidden(true);
  Size fit = column->fittingSize();
  EXPECT_DOUBLE_EQ(fit.width, 12 + 150 + 16);
  EXPECT_DOUBLE_EQ(fit.height, 10 + 30 + 20 + 40 + 14);
  hidden->setHidden(false);
  EXPECT_DOUBLE_EQ(column->fittingSize().height, 10 + 30 + 20 + 500 + 6 + 40 + 14);
}

struct ConstraintCase {
  const char* name;
  // A function, because the views exist only once the test body runs. It returns the constraints
  // without activating them; the test does that.
  std::function<std::vector<ConstraintPtr>(View& v, View& root)> make;
  double expectedWidth;
};

class WidthConstraints : public ::testing::TestWithParam<ConstraintCase> {};

// Position and height are left open here, and the width must still come out as asked.
TEST_P(WidthConstraints, Resolve) {
  const auto& c = GetParam();
  auto root = flippedRoot(400, 100);
  auto v = constrained(std::make_shared<View>());
  root->addSubview(v);
  LayoutConstraint::activate(c.make(*v, *root));
  root->layoutSubtreeIfNeeded();
  EXPECT_DOUBLE_EQ(v->frame().width(), c.expectedWidth) << c.name;
}

ConstraintPtr at(ConstraintPtr c, double priority) {
  c->setPriority(priority);
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WidthConstraints,
    ::testing::Values(
        ConstraintCase{"higher priority wins",
                       [](View& v, View&) {
                         // One step of priority decides it: 750 wins over 749 and the width is
                         // 100, not something in between.
                         return std::vector<ConstraintPtr>{at(v.widthAnchor().constraintEqualToConstant(200), 749),
                                                           at(v.widthAnchor().constraintEqualToConstant(100), 750)};
                       },
                       100},
        ConstraintCase{"required upper bound caps an optional wish",
                       [](View& v, View&) {
                         // The optional 200 cannot be met under the required limit of 80, so the
                         // width comes as near as it may and stops at 80.
                         return std::vector<ConstraintPtr>{v.widthAnchor().constraintGreaterThanOrEqualToConstant(50),
                                                           v.widthAnchor().constraintLessThanOrEqualToConstant(80),
                                                           at(v.widthAnchor().constraintEqualToConstant(200), 500)};
                       },
                       80},
        ConstraintCase{"multiplier of the superview",
                       [](View& v, View& root) {
                         // The multiplier applies before the constant: 400 * 0.25 + 10 = 110.
                         return std::vector<ConstraintPtr>{v.widthAnchor().constraintEqualTo(root.widthAnchor(), 0.25, 10)};
                       },
                       110},
        ConstraintCase{"conflicting required constraint is broken, not fatal",
                       [](View& v, View&) {
                         // Both are required and cannot hold together. The first in the list is
                         // kept, giving 60, and layout goes on without the other.
                         return std::vector<ConstraintPtr>{v.widthAnchor().constraintEqualToConstant(60),
                                                           v.widthAnchor().constraintEqualToConstant(90)};
                       },
                       60}));

TEST(LayoutTree, BaselineAlignmentLinesUpTextOfDifferentSizes) {
  auto root = flippedRoot(400, 100);
  auto big = TextField::labelWithString("Tavrin");
  big->setFont(Font::system(24, FontWeight::semibold));
  auto small = TextField::labelWithString("version 1.0");
  auto row = constrained(std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{big, small}));
  row->setAlignment(StackAlignment::firstBaseline);
  root->addSubview(row);
  LayoutConstraint::activate({row->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
                              row->topAnchor().constraintEqualTo(root->topAnchor())});
  root->layoutSubtreeIfNeeded();
  // The stack is not flipped: compare in the (flipped) root's coordinates.
  Rect bigRect = root->convertRect(big->bounds(), big.get());
  Rect smallRect = root->convertRect(small->bounds(), small.get());
  // With y growing downwards, the top edge plus the offset to the first baseline is the baseline's
  // y, which must agree for both labels.
  EXPECT_NEAR(bigRect.minY() + big->firstBaselineOffsetFromTop(),
              smallRect.minY() + small->firstBaselineOffsetFromTop(), 1.0 / 512);
  // Rules out plain top alignment, where both top edges would be equal.
  EXPECT_GT(smallRect.minY(), bigRect.minY());
  EXPECT_DOUBLE_EQ(row->frame().height(), big->frame().height());
}

// The root and two of its subviews skip constrained, so their frames and masks drive the layout
// alongside a subtree that uses constraints.
TEST(LayoutTree, FrameSetViewsKeepTheirFramesAndAutoresize) {
  auto root = std::make_shared<View>(Rect(0, 0, 300, 200));
  auto fixed = std::make_shared<View>(Rect(10, 20, 50, 60));
  auto stretchy = std::make_shared<View>(Rect(0, 0, 300, 200));
  // Growing the root from 300 x 200 to 400 x 260 adds 100 and 60 to this view. The pinned child
  // then gets 400 - 10 = 390 by 260 - 10 = 250.
  stretchy->setAutoresizingMask(Autoresizing::width | Autoresizing::height);
  root->addSubview(fixed);
  root->addSubview(stretchy);
  auto pinned = constrained(std::make_shared<View>());
  stretchy->addSubview(pinned);
  pinEdges(*pinned, *stretchy, {5, 5, 5, 5});
  root->layoutSubtreeIfNeeded();
  EXPECT_EQ(fixed->frame(), Rect(10, 20, 50, 60));
  root->setFrameSize({400, 260});
  root->layoutSubtreeIfNeeded();
  EXPECT_EQ(fixed->frame(), Rect(10, 20, 50, 60));
  EXPECT_EQ(stretchy->frame(), Rect(0, 0, 400, 260));
  EXPECT_EQ(pinned->frame(), Rect(5, 5, 390, 250));
}

// A settings-like page: rows of label, spacer, control inside cards.
std::shared_ptr<View> buildPage(int rows) {
  auto root = flippedRoot(880, 600);
  auto column = constrained(std::make_shared<StackView>());
  column->setOrientation(Orientation::vertical);
  column->setAlignment(StackAlignment::leading);
  column->setSpacing(12);
  column->setEdgeInsets({22, 24, 24, 24});
  root->addSubview(column);
  LayoutConstraint::activate({column->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
                              column->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
                              column->topAnchor().constraintEqualTo(root->topAnchor())});
  for (int i = 0; i < rows; ++i) {
    auto title = TextField::labelWithString("Setting number " + std::to_string(i));
    auto note = TextField::wrappingLabelWithString("A longer explanation that may wrap onto a second line at times.");
    note->setContentCompressionResistancePriority(250, Orientation::horizontal);
    auto texts = std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{title, note});
    texts->setOrientation(Orientation::vertical);
    texts->setAlignment(StackAlignment::leading);
    auto spacer = std::make_shared<View>();
    spacer->setContentHuggingPriority(1, Orientation::horizontal);
    // Odd rows end in a switch, even ones in a button. The explicit pointer type is needed because
    // both branches of the conditional must convert to one type.
    auto row = std::make_shared<StackView>(
        std::vector<std::shared_ptr<View>>{texts, spacer, i % 2 ? std::shared_ptr<View>(std::make_shared<Switch>())
                                                                : Button::withTitle("Choose…", nullptr, "choose")});
    column->addArrangedSubview(row);
    // The column's side insets are 24 + 24 = 48, so rows are 880 - 48 = 832 wide; leading
    // alignment by itself does not stretch them. The row is added first, so both views are in one
    // tree when this is activated.
    row->widthAnchor().constraintEqualTo(column->widthAnchor(), -48)->setActive(true);
  }
  return root;
}

// Frames are relative to the superview and listed in visiting order, so the lists are comparable
// for trees of the same shape. An extra view makes the lengths differ.
std::vector<Rect> framesOf(View& root) {
  std::vector<Rect> out;
  forEachView(root, [&](View& v) { out.push_back(v.frame()); });
  return out;
}

TEST(LayoutTree, SameTreeGivesIdenticalFrames) {
  auto first = buildPage(12);
  auto second = buildPage(12);
  first->layoutSubtreeIfNeeded();
  second->layoutSubtreeIfNeeded();
  EXPECT_EQ(framesOf(*first), framesOf(*second));
  auto before = framesOf(*first);
  // Nothing has changed, so a second layout must be requested; its frames may not drift from the
  // first.
  first->setNeedsLayout();
  first->layoutSubtreeIfNeeded();
  EXPECT_EQ(framesOf(*first), before);
  EXPECT_EQ(LayoutEngine::lastBrokenConstraintCount(), 0);
}

// A page laid out, changed and laid out again (the kept solver takes the
// change) has the frames of the same changed page laid out for the first time.
struct PageChange {
  // Also used as the test's name suffix by the function that ends the table, so it must be unique
  // and made of letters, digits or underscores.
  const char* name;
  // Runs twice on a page, so it works from the page's current state and keeps none of its own.
  std::function<void(View& root)> apply;
};
void PrintTo(const PageChange& change, std::ostream* out) { *out << change.name; }

// Counts n from zero among the fields whose wrapping matches. In a built page titles do not wrap
// and notes do, so n is also the row number. Returns null when there are too few matches.
TextField* nthField(View& root, int n, bool wrapping) {
  TextField* found = nullptr;
  forEachView(root, [&](View& v) {
    auto* field = dynamic_cast<TextField*>(&v);
    // The decrement stands last so that n goes down for matching fields only, and stops once one
    // is found, since the visit continues.
    if (!found && field && field->isWrapping() == wrapping && n-- == 0) found = field;
  });
  return found;
}

class RelayoutAfterChange : public ::testing::TestWithParam<PageChange> {};

TEST_P(RelayoutAfterChange, GivesTheFramesOfAFirstLayout) {
  auto laidOut = buildPage(12);
  laidOut->layoutSubtreeIfNeeded();
  GetParam().apply(*laidOut);
  laidOut->layoutSubtreeIfNeeded();
  // Once more, so a change that went back and forth is covered too.
  GetParam().apply(*laidOut);
  laidOut->layoutSubtreeIfNeeded();

  // This page takes both changes before its single layout, so no earlier layout can affect its
  // frames. The first page must reach the same frames through three layouts.
  auto fresh = buildPage(12);
  GetParam().apply(*fresh);
  GetParam().apply(*fresh);
  fresh->layoutSubtreeIfNeeded();
  EXPECT_EQ(framesOf(*laidOut), framesOf(*fresh));
  EXPECT_EQ(LayoutEngine::lastBrokenConstraintCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RelayoutAfterChange,
    ::testing::Values(
        PageChange{"NoteWrapsOntoMoreLines",
                   [](View& root) {
                     TextField* note = nthField(root, 3, true);
                     note->setStringValue(note->stringValue() + " And then some more words, enough for a third line.");
                   }},
        PageChange{"TitleGrowsAndShrinks",
                   [](View& root) {
                     TextField* title = nthField(root, 5, false);
                     // "Setting number 5" has 16 characters, so the first call sets the long
                     // title; that has 39, so the second sets the short one.
                     bool longer = title->stringValue().size() < 30;
                     title->setStringValue(longer ? "A much longer setting title than before" : "Short");
                   }},
        PageChange{"WindowNarrowsAndWidens",
                   [](View& root) {
                     // The width goes from 880 to 520 and then to 700, so it never returns to
                     // where it began.
                     root.setFrameSize({root.frame().width() == 880 ? 520.0 : 700.0, 600});
                   }},
        PageChange{"RowIsAdded",
                   [](View& root) {
                     auto* column = dynamic_cast<StackView*>(root.subviews().front().get());
                     column->addArrangedSubview(TextField::labelWithString("Added"));
                   }},
        PageChange{"NoteFontGrows",
                   [](View& root) {
                     TextField* note = nthField(root, 0, true);
                     note->setFont(note->font().withSize(note->font().size() + 2));
                   }}),
    [](const ::testing::TestParamInfo<PageChange>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin::platform
