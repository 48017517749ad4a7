/*
 * Checks the pill view: its width for a state, how presses become clicks or drags, hit testing,
 * hover, accessibility, and the drawn colours. It also checks the pure functions that turn sound
 * levels into bars and curves. Press tests feed events through a harness with a fake pointer, and
 * the callbacks record what came out. Drawing tests render a view to a bitmap and count pixels by
 * colour, so they do not depend on exact glyph shapes. State has to be set before result details
 * matter, since clicks, tooltip and hover follow it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "indicator/dictation_indicator_view.h"
#include "indicator/indicator_fonts.h"
#include "indicator/level_shapes.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"

namespace tavrin {
namespace {

using platform::MouseEvent;
using platform::MouseEventType;
using platform::Point;
using V = DictationIndicatorView;

// Measuring with the same font helper keeps the expected widths valid when the installed font
// differs.
double textW(const std::string& s) { return IndicatorFonts::width(s, IndicatorFonts::textFont()); }

TEST(IndicatorViewTest, DesignWidthsFollowTheirTexts) {
  // Room is reserved for "00:00" whatever the timer shows, so the pill does not change width as
  // the digits change.
  const double timer = IndicatorFonts::width("00:00", IndicatorFonts::timerFont(26));
  const double label = IndicatorFonts::width("Prompt", IndicatorFonts::labelFont());
  const std::string longText = "Tavrin heard nothing from your microphone";
  // A status text adds 28 pt of padding, or 48 where processing or a warning needs more room. Ask
  // ignores the warning flag, success ignores the text, and a short processing text such as "ab"
  // does not shrink the pill below 96.
  struct Case {
    V::State state;
    std::optional<std::string> label, timer, status;
    bool warning;
    double expected;
  } cases[] = {
      {V::State::recording, {}, {}, {}, false, 96},
      {V::State::recording, {}, "12:34", {}, false, 86 + timer + 8},
      {V::State::recording, {}, "", {}, false, 86 + timer + 8},
      {V::State::recording, "Prompt", "00:01", {}, false, 86 + timer + 8 + label + 10},
      {V::State::processing, {}, {}, {}, false, 96},
      {V::State::processing, {}, {}, "ab", false, 96},
      {V::State::processing, {}, {}, longText, false, textW(longText) + 48},
      {V::State::notice, {}, {}, longText, false, textW(longText) + 28},
      {V::State::notice, {}, {}, longText, true, textW(longText) + 48},
      {V::State::ask, {}, {}, longText, true, textW(longText) + 28},
      {V::State::success, {}, {}, longText, true, 96},
      {V::State::error, {}, {}, {}, false, 96},
      {V::State::result, {}, {}, {}, false, 116},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(V::designWidth(c.state, c.label, c.timer, c.status, c.warning), c.expected)
        << static_cast<int>(c.state) << " " << c.status.value_or("");
  }
}

// The press sequences of the pill, driven with a fake pointer.
struct PressHarness {
  std::shared_ptr<V> view = std::make_shared<V>();
  // Stands in for the screen position of the mouse. The view reads it through the function set
  // below, so it must be updated before an event is sent.
  Point pointer;
  int began = 0, ended = 0, clicks = 0;
  std::vector<Point> moved;

  PressHarness() {
    // The callbacks run in the order click, drag began, moved, ended. They capture this, so a
    // harness must stay where it was built and not be copied or moved.
    view->setCallbacks({[this] { ++clicks; }, [this] { ++began; }, [this](Point p) { moved.push_back(p); },
                        [this] { ++ended; }});
    view->setScreenLocation([this](const MouseEvent&) { return pointer; });
  }
  void at(double x, double y, MouseEventType type) {
    pointer = {x, y};
    MouseEvent event{type, {}};
    if (type == MouseEventType::leftMouseDown) view->mouseDown(event);
    if (type == MouseEventType::leftMouseDragged) view->mouseDragged(event);
    if (type == MouseEventType::leftMouseUp) view->mouseUp(event);
  }
  // One whole press with a single drag event between down and up, starting at (100, 100).
  void press(double dx, double dy) {
    at(100, 100, MouseEventType::leftMouseDown);
    at(100 + dx, 100 + dy, MouseEventType::leftMouseDragged);
    at(100 + dx, 100 + dy, MouseEventType::leftMouseUp);
  }
};

TEST(IndicatorViewTest, ShortPressClicksOnlyAnUncopiedResult) {
  PressHarness h;
  // A move of 3 pt stays under the drag limit, so this press could be a click, but outside the
  // result state there is nothing to copy.
  h.press(3, 0);
  EXPECT_EQ(h.clicks, 0);
  h.view->setState(V::State::result);
  h.press(3, 0);
  EXPECT_EQ(h.clicks, 1);
  // Once copied, the same press does nothing more, and the count stays at 1.
  h.view->setResultCopied(true);
  h.press(3, 0);
  EXPECT_EQ(h.clicks, 1);
  EXPECT_EQ(h.began, 0);
  EXPECT_TRUE(h.moved.empty());
}

TEST(IndicatorViewTest, LongPressDragsWithoutClick) {
  PressHarness h;
  h.view->setState(V::State::result);
  h.at(100, 100, MouseEventType::leftMouseDown);
  // Six points pass the drag limit, so the drag begins here and this first move is reported too.
  h.at(106, 100, MouseEventType::leftMouseDragged);
  EXPECT_EQ(platform::CursorState::current(), platform::Cursor::closedHand);
  h.at(150, 60, MouseEventType::leftMouseDragged);
  h.at(150, 60, MouseEventType::leftMouseUp);
  EXPECT_EQ(h.began, 1);
  EXPECT_EQ(h.ended, 1);
  EXPECT_EQ(h.clicks, 0);
  ASSERT_EQ(h.moved.size(), 2u);
  EXPECT_EQ(h.moved[0], (Point{6, 0}));
  // Offsets are totals from the press point, not steps between events: (150 - 100, 60 - 100). A
  // caller must add them to the frame it had when the drag began.
  EXPECT_EQ(h.moved[1], (Point{50, -40}));
  EXPECT_FALSE(h.view->dragging());
  // After the drag the cursor goes back to the hand used over an uncopied result instead of
  // staying closed.
  EXPECT_EQ(platform::CursorState::current(), platform::Cursor::pointingHand);
}

TEST(IndicatorViewTest, MissingReleaseIsRepairedAtTheNextPress) {
  PressHarness h;
  h.at(100, 100, MouseEventType::leftMouseDown);
  h.at(120, 100, MouseEventType::leftMouseDragged);
  // No release arrived for the first press. The new press must close that drag first, or its owner
  // would wait for an end that does not come.
  h.at(0, 0, MouseEventType::leftMouseDown);
  EXPECT_EQ(h.ended, 1);
  EXPECT_FALSE(h.view->dragging());
}

TEST(IndicatorViewTest, HitTestFollowsTheCapsule) {
  platform::Panel panel(platform::Rect(0, 0, 96, 26), platform::WindowStyle::nonactivatingPanel);
  auto view = std::make_shared<V>();
  panel.setContentView(view);
  // The conversion below goes through the superview, so the test stops here if the panel gave the
  // view none.
  ASSERT_NE(view->superview(), nullptr);
  // hitTest expects a point in the superview's coordinates, while the cases are easier to read in
  // the view's own.
  auto hit = [&](Point p) { return view->hitTest(view->superview()->convertPoint(p, view.get())); };
  EXPECT_EQ(hit({48, 13}), view.get());
  // A 26 pt high capsule has end caps of radius 13. This point is 11 pt from the left cap's centre
  // (13, 13), so it hits; (1, 1) is about 17 pt away and misses, although it lies inside the
  // rectangle.
  EXPECT_EQ(hit({13, 2}), view.get());
  EXPECT_EQ(hit({1, 1}), nullptr);
  EXPECT_EQ(hit({95, 25}), nullptr);
  EXPECT_EQ(hit({140, 13}), nullptr);
}

TEST(IndicatorViewTest, StateTooltipHoverAndTimerValue) {
  V view;
  view.setState(V::State::result);
  EXPECT_EQ(view.toolTip(), "Copy text");
  // Lies 13 pt right of the middle of a 96 pt wide pill, at (61, 13), which falls on the copy
  // target.
  MouseEvent over{MouseEventType::mouseMoved, {96 / 2.0 + 13, 13}};
  view.setNeedsDisplay(false);
  view.mouseMoved(over);
  EXPECT_TRUE(view.copyHover());
  EXPECT_TRUE(view.needsDisplay());
  // Clears the redraw flag so the next check sees just the effect of the second move. Staying on
  // the target changes nothing and must not ask for another redraw.
  view.setNeedsDisplay(false);
  view.mouseMoved(MouseEvent{MouseEventType::mouseMoved, {96 / 2.0 + 14, 12}});
  EXPECT_FALSE(view.needsDisplay());
  // Setting the same state again must keep the hover; moving to another state clears it together
  // with the tooltip.
  view.setState(V::State::result);
  EXPECT_TRUE(view.copyHover());
  view.setState(V::State::recording);
  EXPECT_FALSE(view.copyHover());
  EXPECT_EQ(view.toolTip(), std::nullopt);
  view.setTimerText("00:05");
  EXPECT_EQ(view.accessibility().value, "Recording time 00:05");
  view.setTimerText(std::nullopt);
  EXPECT_EQ(view.accessibility().value, std::nullopt);
}

TEST(IndicatorViewTest, AccessibilityPressOnlyOnUncopiedResult) {
  V view;
  int clicks = 0;
  // Just the click callback is filled in, as an accessibility press does not go through the drag
  // path.
  view.setCallbacks({[&] { ++clicks; }, {}, {}, {}});
  EXPECT_FALSE(view.accessibilityPerformPress());
  view.setState(V::State::result);
  EXPECT_TRUE(view.accessibilityPerformPress());
  view.setResultCopied(true);
  // The return value tells the caller whether anything was pressed, so a copied result answers
  // false and the click count stays at 1.
  EXPECT_FALSE(view.accessibilityPerformPress());
  EXPECT_EQ(clicks, 1);
  view.updateTrackingAreas();
  ASSERT_EQ(view.trackingAreas().size(), 1u);
  EXPECT_EQ(view.trackingAreas()[0].options, 0x287u);
}

TEST(LevelShapesTest, BarLevelsTakeTheLargestMagnitude) {
  // Samples are shared out between the bars and the largest magnitude wins, sign dropped: the
  // first pair gives 0.8, the second 0.4. Expected values are written as widened floats because
  // 0.8f does not equal the double 0.8.
  EXPECT_EQ(reactiveBarLevels({-0.2f, 0.8f, -0.4f, 0.1f}, 2), (std::vector<double>{double(0.8f), double(0.4f)}));
  // With more bars than samples, samples repeat: bar i takes sample i * 3 / 5 in whole numbers,
  // giving 0, 0, 1, 1, 2.
  EXPECT_EQ(reactiveBarLevels({0.1f, 0.2f, 0.3f}, 5),
            (std::vector<double>{double(0.1f), double(0.1f), double(0.2f), double(0.2f), double(0.3f)}));
  EXPECT_EQ(reactiveBarLevels({1.7f}, 1), std::vector<double>{1.0});
  EXPECT_TRUE(reactiveBarLevels({}, 11).empty());
  EXPECT_TRUE(reactiveBarLevels({0.5f}, 0).empty());
  EXPECT_EQ(reactiveBarLevels(std::vector<float>(40, 0.4f), 15).size(), 15u);
}

TEST(LevelShapesTest, AiryAndLiquidLine) {
  std::vector<float> two = airyDisplaySamples({0, 1});
  ASSERT_EQ(two.size(), 2u);
  // An end sample keeps 0.8 of itself and takes 0.2 from its neighbour: 0.8 * 0 + 0.2 * 1 = 0.2.
  EXPECT_FLOAT_EQ(two[0], 0.2f);
  EXPECT_FLOAT_EQ(two[1], 0.8f);
  std::vector<float> many(100);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = std::sin(float(i));
  std::vector<float> shown = airyDisplaySamples(many);
  ASSERT_EQ(shown.size(), 24u);
  // The ends mix samples 0 with 1 and 98 with 99, so smoothing uses true neighbours from all 100
  // samples, not those left after thinning to 24.
  EXPECT_FLOAT_EQ(shown.front(), 0.8f * many[0] + 0.2f * many[1]);
  EXPECT_FLOAT_EQ(shown.back(), 0.2f * many[98] + 0.8f * many[99]);
  // One sample cannot form a line, so the path is empty.
  EXPECT_TRUE(liquidLinePath({0.5f}, {0, 0, 100, 40}).isEmpty());
  platform::Path spline = liquidLinePath({-1, 1, -0.5f, 0.5f, 0}, {0, 0, 100, 40});
  EXPECT_EQ(spline.elementCount(), 5u);
  EXPECT_GE(spline.bounds().minY(), 0);
  EXPECT_LE(spline.bounds().maxY(), 40);
  platform::Path flat = liquidLinePath({1, 1}, {0, 0, 100, 40});
  // Two equal samples give a level line at half of the 40 pt height, even at full value.
  EXPECT_EQ(flat.bounds().minY(), 20);
  EXPECT_EQ(flat.bounds().maxY(), 20);
}

// Counts bitmap pixels, not points: a 116 by 26 view drawn at scale 2 has 232 by 52 of them. The
// match is a plain function pointer, so it cannot be a lambda with captures.
int countPixels(const platform::Bitmap& b, bool (*match)(const platform::Pixel&)) {
  int n = 0;
  for (int y = 0; y < b.pixelHeight(); ++y)
    for (int x = 0; x < b.pixelWidth(); ++x) n += match(b.pixel(x, y)) ? 1 : 0;
  return n;
}

// The alpha limit leaves out faint edge pixels, whose colour is a blend and would blur the count.
bool reddish(const platform::Pixel& p) { return p.a > 200 && p.r > 150 && p.g < 110 && p.b < 110; }

TEST(IndicatorViewTest, FailedResultDrawsTheWarnLookUntilCopied) {
  V view(platform::Rect(0, 0, 116, 26));
  view.setState(V::State::result);
  view.setResultKind(V::ResultKind::failed);
  platform::Bitmap uncopied = platform::renderView(view, 2.0, platform::Appearance::aqua());
  view.setResultCopied(true);
  platform::Bitmap copied = platform::renderView(view, 2.0, platform::Appearance::aqua());
  // The copy glyph turns from the error colour into a tick: fewer red pixels.
  EXPECT_GT(countPixels(uncopied, reddish), countPixels(copied, reddish));
  EXPECT_GT(countPixels(copied, reddish), 0);  // the error glyph stays on the left
  // Pixel x 116 is the middle of the 232 pixel width, away from the glyphs at the sides, so it
  // shows the background fill.
  EXPECT_NE(uncopied.pixel(116, 4), copied.pixel(116, 4));  // the warn fill is gone
}

// Green must lead red by more than 40 and blue by more than 20, which keeps greys and white out
// however bright they are.
bool greenish(const platform::Pixel& p) { return p.a > 200 && p.g > 120 && p.g > p.r + 40 && p.g > p.b + 20; }

// Only a confirmed paste earns the green tick; an unconfirmed one never shows it.
TEST(IndicatorViewTest, OnlyASurePasteDrawsTheGreenTick) {
  const std::pair<V::ResultKind, bool> cases[] = {
      {V::ResultKind::sure, true}, {V::ResultKind::unsure, false}, {V::ResultKind::failed, false}};
  for (const auto& [kind, tick] : cases) {
    // A new view for each kind, so nothing drawn or set for one case carries over to the next.
    V view(platform::Rect(0, 0, 116, 26));
    view.setState(V::State::result);
    view.setResultKind(kind);
    const platform::Bitmap drawn = platform::renderView(view, 2.0, platform::Appearance::aqua());
    EXPECT_EQ(countPixels(drawn, greenish) > 0, tick) << rawValue(kind);
  }
}

}  // namespace
}  // namespace tavrin
