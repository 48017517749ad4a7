// The settings controls and the glass drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <limits>

#include "platform/ui/application.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "ui_kit/buttons.h"
#include "ui_kit/glass.h"
#include "ui_kit/settings_controls.h"
#include "ui_kit/theme.h"

namespace tavrin {
namespace {

using platform::Appearance;
using platform::ControlState;
using platform::Pixel;
using platform::Rect;

// Window focus and appearance go through the shared Application, so the fixture resets it on both
// sides of each test. The GlassTest cases draw straight into a bitmap, or go without the fixture,
// because they need no controls.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::Application::shared().resetForTesting(); }
  void TearDown() override { platform::Application::shared().resetForTesting(); }
};

TEST_F(ControlsTest, ProgressBarFilledWidth) {
  struct Case {
    double value, expected;
  };
  // The value is a percentage of the width: 50 of 300 gives 150, and anything over 100 stops at
  // the full width. One percent would be 3 points but is raised to 8, the bar's height here. Zero,
  // negative values and NaN give no fill; NaN needs care because every ordered comparison with it
  // is false.
  for (Case c : {Case{150, 300}, Case{100, 300}, Case{50, 150}, Case{1, 8}, Case{0, 0}, Case{-5, 0},
                 Case{std::numeric_limits<double>::quiet_NaN(), 0}}) {
    VantleProgressBar bar(Rect(0, 0, 300, 8));
    bar.setValue(c.value);
    EXPECT_EQ(bar.filledWidth(), c.expected) << c.value;
  }
  VantleProgressBar bar(Rect(0, 0, 300, 8));
  bar.setValue(150);
  EXPECT_EQ(bar.value(), 150);  // stored unclamped
  auto shown = std::make_shared<VantleProgressBar>(Rect(0, 0, 100, 8));
  shown->setValue(50);
  shown->setDimmed(true);
  platform::Bitmap bitmap = platform::renderView(*shown, 2);
  // At 50 percent of 100 points the fill ends at x = 50, so 25 samples the dimmed fill and 75 the
  // track.
  EXPECT_EQ(bitmap.pixelAtPoint({25, 4}), (Pixel{0x5C, 0x6A, 0x12, 255}));
  EXPECT_EQ(bitmap.pixelAtPoint({75, 4}), (Pixel{0x2A, 0x2F, 0x2A, 255}));
}

TEST_F(ControlsTest, LimeSwitchTrackAndKnob) {
  struct Case {
    const char* name;
    bool on, enabled;
    Pixel knob;        // centre of the knob
    Pixel track;       // track away from the knob
    double knobCentre; // x
    double trackX;
  };
  // The switch is 38 by 22, so the knob centre sits 11 points from either end, at 11 or 38 - 11 =
  // 27, and the track is sampled on the opposite side. The knob colour in the disabled row is not
  // compared; that case checks a range of alpha instead.
  const Case cases[] = {
      {"off", false, true, {255, 255, 255, 255}, {0xC9, 0xCF, 0xD8, 255}, 11, 30},
      {"on", true, true, {255, 255, 255, 255}, {0xD8, 0xFF, 0x00, 255}, 27, 8},
      {"on disabled", true, false, {255, 255, 255, 0}, {0xD8, 0xFF, 0x00, 128}, 27, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lime = std::make_shared<LimeSwitch>();
    EXPECT_EQ(lime->frame(), Rect(0, 0, 38, 22));
    lime->setState(c.on ? ControlState::on : ControlState::off);
    lime->setEnabled(c.enabled);
    platform::Bitmap bitmap = platform::renderView(*lime, 2);
    Pixel knob = bitmap.pixelAtPoint({c.knobCentre, 11});
    if (c.enabled) {
      EXPECT_EQ(knob, c.knob);
    } else {
      // Alpha adds up to 0.8 + 0.2 * 0.5 = 0.9, about 230 of 255, so the knob is neither solid nor
      // as faint as the track.
      EXPECT_GT(knob.a, 200);  // 0.8 white over a half-transparent track
      EXPECT_LT(knob.a, 255);
    }
    Pixel track = bitmap.pixelAtPoint({c.trackX, 11});
    // The tolerance of 1 absorbs rounding, such as half of 255 being 127.5.
    EXPECT_NEAR(track.a, c.track.a, 1);
    EXPECT_NEAR(track.r, c.track.r, 1);
    EXPECT_NEAR(track.g, c.track.g, 1);
  }
  LimeSwitch toggle;
  toggle.performClick();
  EXPECT_EQ(toggle.state(), ControlState::on);
  EXPECT_EQ(toggle.accessibility().subrole, "switch");
}

TEST_F(ControlsTest, QuickRowAccessibilityHeightAndAlpha) {
  QuickRow language("Language", std::string("English"), std::nullopt, "language", nullptr, "pick");
  // The spoken label joins title and value with a comma; without a value it is the title alone.
  EXPECT_EQ(language.accessibility().label, std::optional<std::string>("Language, English"));
  EXPECT_EQ(language.intrinsicContentSize().height, 40);
  EXPECT_EQ(language.identifier(), "language");
  // Clearing the value has to refresh the label and the height together: the row drops from 40 to
  // 36 points.
  language.setValue(std::nullopt);
  EXPECT_EQ(language.accessibility().label, std::optional<std::string>("Language"));
  EXPECT_EQ(language.intrinsicContentSize().height, 36);
  language.setEnabled(false);
  EXPECT_EQ(language.alphaValue(), 0.4);
  language.setEnabled(true);
  EXPECT_EQ(language.alphaValue(), 1.0);
}

TEST_F(ControlsTest, QuickRowDrawsGlassOnlyWithAValue) {
  for (bool withValue : {false, true}) {
    auto row = std::make_shared<QuickRow>("History…", withValue ? std::optional<std::string>("On") : std::nullopt,
                                          "clock.arrow.circlepath", "history", nullptr, "open");
    // The frame stays 40 points high in both passes, so the value is the only difference between
    // the pictures.
    row->setFrame(Rect(0, 0, 240, 40));
    platform::Bitmap bitmap = platform::renderView(*row, 2);
    // A glass outline pixel half a point inside the bottom edge, mid-row.
    EXPECT_EQ(bitmap.pixelAtPoint({120, 39.6}).a > 0, withValue);
  }
}

TEST_F(ControlsTest, ModeSegmentMarksTheSelectedMode) {
  struct Case {
    const char* selected;
    bool defaultChosen, promptChosen;
  };
  // A mode that matches neither segment leaves both unchosen; there is no fall back to the default
  // one.
  for (Case c : {Case{"default", true, false}, Case{"prompt", false, true}, Case{"other", false, false}}) {
    SCOPED_TRACE(c.selected);
    auto control = makeModeSegment(c.selected, true, nullptr, "mode");
    // The segment identifiers are the group's identifier plus a dash and the mode. The cast gives
    // null for a missing view or another type, hence the ASSERT before the pointers are used.
    auto* first = dynamic_cast<ModeSegmentButton*>(control->viewWithIdentifier("mode-default"));
    auto* second = dynamic_cast<ModeSegmentButton*>(control->viewWithIdentifier("mode-prompt"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->chosen(), c.defaultChosen);
    EXPECT_EQ(second->chosen(), c.promptChosen);
    // An unchosen segment reports an empty string, not an absent value.
    EXPECT_EQ(second->accessibility().value, std::optional<std::string>(c.promptChosen ? "selected" : ""));
    EXPECT_EQ(first->title(), "Default");
    EXPECT_EQ(second->accessibility().label, std::optional<std::string>("Prompt mode"));
  }
  auto disabled = makeModeSegment("prompt", false, nullptr, "mode");
  auto* prompt = dynamic_cast<ModeSegmentButton*>(disabled->viewWithIdentifier("mode-prompt"));
  EXPECT_EQ(prompt->alphaValue(), 0.5);
  // setChosen must keep the accessibility value in step with the selection, even on a disabled
  // segment.
  prompt->setChosen(false);
  EXPECT_EQ(prompt->accessibility().value, std::optional<std::string>(""));
  // Laid out: two equal segments 3 points inside the glass.
  disabled->setFrame(Rect(0, 0, 206, 42));
  disabled->layoutSubtreeIfNeeded();
  auto* first = disabled->viewWithIdentifier("mode-default");
  // The glass takes 3 points per side, leaving 200 by 36. Two segments of 99 use 198 of that
  // width, so 2 points remain between them.
  EXPECT_EQ(first->frame().size, (platform::Size{99, 36}));
}

TEST_F(ControlsTest, NavButtonSelectionBar) {
  for (bool on : {false, true}) {
    auto nav = std::make_shared<SettingsNavButton>("General");
    nav->setSymbol("gearshape");
    nav->setState(on ? ControlState::on : ControlState::off);
    nav->setFrame(Rect(0, 0, 200, 36));
    platform::Bitmap bitmap = platform::renderView(*nav, 2);
    Pixel bar = bitmap.pixelAtPoint({6.5, 18});
    EXPECT_EQ(bar, on ? (Pixel{0x6F, 0x8F, 0x00, 255}) : (Pixel{0, 0, 0, 0})) << on;
    // Near the top of the row the selection bar is absent, so only the row's fill shows, at alpha
    // 18 of 255 or about 7 percent. Unselected, the pixel is fully clear.
    EXPECT_NEAR(bitmap.pixelAtPoint({6.5, 6}).a, on ? 18 : 0, 1);  // the soft fill only
  }
}

// Averages the three channels on a 0 to 255 scale and ignores alpha, which works because
// glassPicture paints an opaque ground first.
double brightness(const platform::Bitmap& b, double x, double y) {
  Pixel p = b.pixelAtPoint({x, y});
  return (p.r + p.g + p.b) / 3.0;
}

// Draws glass on a dark ground, in a flipped or unflipped system whose
// visual top is the bitmap's top.
platform::Bitmap glassPicture(bool lime, bool flipped, double height) {
  // The extra 20 points leave a 10 point margin of bare ground around the glass on each side.
  platform::Bitmap bitmap = platform::Bitmap::forPoints({60, height + 20}, 2);
  platform::GraphicsContext context(bitmap, Appearance::aqua());
  context.paint(Color::hex(0x202020));
  if (!flipped) {
    // Together these map y to height + 20 - y. For height 40 the rectangle from 10 to 50 lands on
    // itself, so the same sample points serve both orientations.
    context.translate(0, height + 20);
    context.scale(1, -1);
  }
  Rect rect(10, 10, 40, height);
  if (lime) {
    drawLimeGlass(context, rect, 8, flipped);
  } else {
    drawGlass(context, rect, 8, flipped);
  }
  return bitmap;
}

// Each control's keyboard focus ring goes round its own shape: the rounded
// ones leave the corner of their bounds bare, the link (a plain rectangle)
// does not.
TEST_F(ControlsTest, FocusRingsFollowEachControlsShape) {
  struct Case {
    const char* name;
    // A factory rather than a ready control, so that each case builds its own inside the loop,
    // after the fixture's reset.
    std::function<std::shared_ptr<platform::Control>()> make;
    bool ringInCorner;
  };
  const Case cases[] = {
      {"nav button", [] { return std::make_shared<SettingsNavButton>(); }, false},
      {"lime switch", [] { return std::make_shared<LimeSwitch>(); }, false},
      {"quick row", [] { return std::make_shared<QuickRow>("Mode", std::nullopt, std::nullopt, "mode", nullptr, ""); },
       false},
      {"mode segment", [] { return std::make_shared<ModeSegmentButton>(); }, false},
      {"pill button", [] { return std::make_shared<VantleButton>("Save"); }, false},
      {"link", [] { return std::make_shared<VantleLink>("Show details"); }, true},
  };
  const Rect frame(40, 30, 120, 36);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Window window(Rect(0, 0, 200, 100), platform::WindowStyle::titled);
    window.contentView()->layer().backgroundColor = platform::Color::white();
    auto control = c.make();
    // An exterior ring lies outside the bounds, which is why both samples sit 1.5 points beyond
    // the frame.
    control->focusRingType = platform::FocusRingType::exterior;
    control->setFrame(frame);
    window.contentView()->addSubview(control);
    window.makeKeyAndOrderFront();
    // This picture must be taken before the control gets focus. The two pictures then differ only
    // by the ring, whatever the control itself draws.
    const platform::Bitmap before = platform::renderView(*window.contentView(), 2);
    // The ring needs both a first responder and visible keyboard focus, so both are set before the
    // second picture.
    ASSERT_TRUE(window.makeFirstResponder(control.get()));
    window.setShowsKeyboardFocus(true);
    const platform::Bitmap after = platform::renderView(*window.contentView(), 2);
    // Picture points, y down: beside the left edge, and off the top-left corner.
    const platform::Point edge{frame.minX() - 1.5, 100 - frame.midY()};
    // For this frame the corner sample is (38.5, 32.5) and the edge sample (38.5, 52). A ring
    // round a rectangle covers both, while one round a rounded shape curves away from the corner.
    const platform::Point corner{frame.minX() - 1.5, 100 - frame.maxY() - 1.5};
    EXPECT_NE(after.pixelAtPoint(edge), before.pixelAtPoint(edge));
    EXPECT_EQ(after.pixelAtPoint(corner) != before.pixelAtPoint(corner), c.ringInCorner);
  }
}

TEST(GlassTest, ShineAndHighlightSitAtTheVisualTop) {
  for (bool lime : {false, true}) {
    for (bool flipped : {true, false}) {
      SCOPED_TRACE(std::string(lime ? "lime" : "neutral") + (flipped ? " flipped" : " unflipped"));
      platform::Bitmap b = glassPicture(lime, flipped, 40);
      // The glass spans y 10 to 50, so this compares a point 2 below its top with one 4 above its
      // bottom. Running it for both orientations catches a shine placed by raw y instead of by the
      // visual top.
      EXPECT_GT(brightness(b, 30, 12), brightness(b, 30, 46) + 20);
    }
  }
}

TEST(GlassTest, LinesStayInsideTheRectangle) {
  platform::Bitmap b = glassPicture(false, true, 40);
  // At scale 2 these samples fall in the pixel rows directly on either side of the edges at 10 and
  // 50. A line centred on the edge would spill half its width into the outer rows.
  EXPECT_EQ(b.pixelAtPoint({30, 9.6}), (Pixel{0x20, 0x20, 0x20, 255}));   // just outside
  EXPECT_NE(b.pixelAtPoint({30, 49.6}), (Pixel{0x20, 0x20, 0x20, 255}));  // outline, inside
  EXPECT_EQ(b.pixelAtPoint({30, 50.4}), (Pixel{0x20, 0x20, 0x20, 255}));
}

TEST(GlassTest, ShortRectangleGetsShineAsTallAsItself) {
  // 10 points high: the whole body is brightened, down to the bottom.
  platform::Bitmap low = glassPicture(false, true, 10);
  // The glass ends at y = 20, so 18 is near its bottom. The ground has brightness 32, and the
  // pixel must exceed 52.
  EXPECT_GT(brightness(low, 30, 18), 0x20 + 20);
}

TEST_F(ControlsTest, GlassBoxFollowsAppearance) {
  auto box = std::make_shared<GlassBox>();
  EXPECT_EQ(box->radius(), 12);
  box->setFrame(Rect(0, 0, 100, 40));
  // The same box is drawn twice with no change in between, so its colours must be resolved at
  // drawing time.
  Pixel light = platform::renderView(*box, 2, Appearance::aqua()).pixelAtPoint({50, 30});
  Pixel dark = platform::renderView(*box, 2, Appearance::darkAqua()).pixelAtPoint({50, 30});
  EXPECT_EQ(light.r, 0);    // black at 4.5 %
  EXPECT_EQ(dark.r, 255);   // white at 6 %
}

}  // namespace
}  // namespace tavrin
