/*
 * Feeds fixed screen rectangles to the placement functions, compares the frames that come back
 * with expected numbers, then replays mouse presses on a view held by a panel. In these
 * coordinates y grows upwards, so a frame's maxY is the edge facing the menu bar and its minY the
 * one facing the Dock. Four groups of checks fill one map. The placement, drop and storage checks
 * depend on constants alone, while the presses go through one probe whose counters carry over, so
 * their order matters. A failed check stores false and the later ones still run.
 */
#include "selftest/indicator_position_checks.h"

#include <cmath>
#include <memory>
#include <vector>

#include "indicator/dictation_indicator_panel.h"
#include "indicator/dictation_indicator_view.h"
#include "indicator/indicator_placement.h"
#include "indicator/indicator_size.h"

namespace tavrin {

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

using Checks = std::map<std::string, bool>;

const Rect kScreen(0, 0, 1512, 982);
// Visible y runs from 38 to 944, which leaves 38 points under it for the Dock and 38 above it for
// the menu bar.
const Rect kVisible(0, 38, 1512, 906);
// The two strips at the top, x 0 to 662 and x 850 to 1512, leave a gap of 188 points between them
// for the notch.
const IndicatorScreenGeometry kNotched{kScreen, kVisible, 30, Rect(850, 952, 662, 30), Rect(0, 952, 662, 30)};
const IndicatorScreenGeometry kPlain{kScreen, kVisible, 0, std::nullopt, std::nullopt};
// Left of and below the main screen, so both origins are negative. Arithmetic that forgets to add
// the screen's origin gives a wrong frame here.
const Rect kSecondFrame(-1920, -200, 1920, 1080);
const IndicatorScreenGeometry kSecond{kSecondFrame, kSecondFrame.insetBy(0, 30), 0, std::nullopt, std::nullopt};

// The 620-wide entry stands for a pill much wider than tall, where clamping by half the width
// matters most.
std::vector<Size> sizes() {
  std::vector<Size> list;
  for (IndicatorSize size : kAllIndicatorSizes) list.push_back(dimensions(size));
  list.push_back({620, 26});
  return list;
}

bool encloses(const Rect& outer, const Rect& inner) {
  return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
         inner.maxY() <= outer.maxY();
}

Point centre(const Rect& r) { return {r.midX(), r.midY()}; }

void positionChecks(Checks& checks) {
  bool sameAsTop = true;
  for (Size size : sizes()) {
    for (const IndicatorScreenGeometry* g : {&kNotched, &kPlain}) {
      // A pill at the top must match indicatorPlacement in every field that the comparison covers,
      // with and without a notch.
      sameAsTop = sameAsTop && indicatorFrame(IndicatorPosition::top(), size, *g) == indicatorPlacement(size, *g);
    }
  }
  checks["position_top_is_todays_frame"] = sameAsTop;

  bool aboveDock = true;
  for (Size size : sizes()) {
    // The expected bottom edge is 38 + 16 = 54. The centre may be off by half a point, which
    // leaves room for rounding to whole points.
    IndicatorPlacement p = indicatorFrame(IndicatorPosition::bottom(), size, kNotched);
    aboveDock = aboveDock && p.frame.minY() == kVisible.minY() + 16 &&
                std::fabs(p.frame.midX() - kVisible.midX()) <= 0.5 && p.mode == "bottom-above-dock";
    if (!aboveDock) break;
  }
  checks["position_bottom_above_dock"] = aboveDock;

  IndicatorScreenGeometry hiddenDock = kNotched;
  // With the Dock hidden the visible area starts at y 0, so the same 16 points count from the
  // screen edge and the mode has to change with it.
  hiddenDock.visible = Rect(0, 0, 1512, 944);
  IndicatorPlacement edge = indicatorFrame(IndicatorPosition::bottom(), {96, 26}, hiddenDock);
  checks["position_bottom_hidden_dock_small_margin"] = edge.frame.minY() == 16 && edge.mode == "bottom-screen-edge";

  // The fractions place the pill's centre inside the visible area: x is 0.25 * 1512 = 378 and y is
  // 38 + 0.8 * 906 = 762.8, to within half a point.
  Rect quarter = indicatorFrame(IndicatorPosition::custom(0.25, 0.8), {96, 26}, kNotched).frame;
  checks["position_custom_fraction_is_centre"] = quarter.midX() == 378 &&
                                                 std::fabs(quarter.midY() - (38 + 0.8 * 906)) <= 0.5 &&
                                                 quarter.width() == 96 && quarter.height() == 26;

  // Each custom position puts a centre on or near an edge. At 0.98 the centre would be x 1481.76,
  // so a pill 96 wide would reach past the screen's right edge at 1512.
  const IndicatorPosition positions[] = {IndicatorPosition::custom(0, 0), IndicatorPosition::custom(1, 1),
                                         IndicatorPosition::custom(1, 0), IndicatorPosition::custom(0.98, 0.5),
                                         IndicatorPosition::bottom()};
  // The margin is 6 points; the missing thousandth absorbs floating-point error.
  const Rect inner = kVisible.insetBy(5.999, 5.999);
  bool clamped = true;
  for (Size size : sizes()) {
    for (const IndicatorPosition& position : positions) {
      Rect f = indicatorFrame(position, size, kNotched).frame;
      // Clamping may move the frame but not shrink it, hence the test on the size.
      clamped = clamped && encloses(inner, f) && f.size == size;
      if (!clamped) break;
    }
    if (!clamped) break;
  }
  checks["position_custom_clamped_every_size"] = clamped;

  Rect wide = indicatorFrame(IndicatorPosition::custom(1, 1), {620, 26}, kNotched).frame;
  // The right edge must stop at 1506 and the top at 938, with the full width kept.
  checks["position_wide_warning_shifts_inward"] =
      wide.maxX() == kVisible.maxX() - 6 && wide.maxY() == kVisible.maxY() - 6 && wide.width() == 620;
  // Unclamped, a pill 38 tall centred on y 944 would reach 963.
  checks["position_never_under_menu_bar"] =
      indicatorFrame(IndicatorPosition::custom(0.5, 1), {139, 38}, kNotched).frame.maxY() <= kVisible.maxY() - 6;
  // No shift fits 620 points into 400, so the rule falls back to the middle of the area, x 200.
  checks["position_wider_than_screen_centred"] =
      clampIndicatorFrame(Rect(900, 10, 620, 26), Rect(0, 0, 400, 300)).midX() == 200;

  Rect middle = indicatorFrame(IndicatorPosition::custom(0.5, 0.5), {620, 26}, kSecond).frame;
  Rect low = indicatorFrame(IndicatorPosition::bottom(), {620, 26}, kSecond).frame;
  // The middle of this visible area is (-960, 340).
  checks["position_second_screen_same_fraction"] = middle.midX() == kSecond.visible.midX() &&
                                                   middle.midY() == kSecond.visible.midY() &&
                                                   encloses(kSecondFrame, low);
}

void dropChecks(Checks& checks) {
  const Size pill{96, 26};
  auto drop = [&](Point p) { return indicatorPositionForDrop(p, pill, kNotched); };
  Point top = centre(indicatorFrame(IndicatorPosition::top(), pill, kNotched).frame);
  Point bottom = centre(indicatorFrame(IndicatorPosition::bottom(), pill, kNotched).frame);
  // These drops lie about 22 and exactly 25 points from the two anchors and must snap. The next
  // one, 29 points above the bottom anchor, must stay where it was dropped.
  checks["drop_snaps_to_top_and_bottom"] = drop({top.x + 10, top.y - 20}) == IndicatorPosition::top() &&
                                           drop({bottom.x - 20, bottom.y + 15}) == IndicatorPosition::bottom();
  IndicatorPosition beyond = drop({bottom.x, bottom.y + 29});
  IndicatorPosition free = drop({700, 500});
  // The vertical fraction is taken from the visible area's lower edge: (500 - 38) / 906.
  checks["drop_beyond_snap_is_custom"] = beyond.kind() == IndicatorPosition::Kind::custom &&
                                         free.kind() == IndicatorPosition::Kind::custom && free.x() == 700.0 / 1512 &&
                                         free.x() < 1 && free.y() == 462.0 / 906;
  IndicatorPosition far = drop({5000, 5000});
  // Fractions below 1 show that the clamped centre is kept, not the pointer. With the 6 point
  // margin the centre of a 96-wide pill gets no further than x 1458, about 0.964.
  checks["drop_offscreen_clamped"] = far.kind() == IndicatorPosition::Kind::custom && far.x() < 1 && far.y() < 1 &&
                                     encloses(kVisible.insetBy(5.999, 5.999), indicatorFrame(far, pill, kNotched).frame);
}

void storageChecks(Checks& checks) {
  std::string stored = IndicatorPosition::custom(0.25, 0.8).stored();
  // Text that does not parse, and NaN, fall back to the top position. Numbers out of range are
  // pulled to the nearest end, so 2,-1 becomes 1,0.
  checks["position_storage_round_trip"] =
      stored == "custom:0.2500,0.8000" &&
      IndicatorPosition::fromStored(stored) == IndicatorPosition::custom(0.25, 0.8) &&
      IndicatorPosition::fromStored("custom:abc") == IndicatorPosition::top() &&
      IndicatorPosition::fromStored("custom:2,-1") == IndicatorPosition::custom(1, 0) &&
      IndicatorPosition::fromStored("custom:nan,0.5") == IndicatorPosition::top();
}

// Synthetic presses sent straight to a real view with a fake pointer.
struct PressProbe {
  std::shared_ptr<DictationIndicatorView> view = std::make_shared<DictationIndicatorView>(Rect(0, 0, 96, 26));
  std::unique_ptr<DictationIndicatorPanel> panel;
  Point pointer;
  int began = 0, ended = 0, clicks = 0;
  std::vector<Point> moved;

  PressProbe() {
    panel = std::make_unique<DictationIndicatorPanel>(view->bounds(), platform::WindowStyle::nonactivatingPanel);
    panel->setContentView(view);
    // The callbacks and the location function capture this, so a probe has to stay where it was
    // built.
    view->setCallbacks({[this] { ++clicks; }, [this] { ++began; }, [this](Point p) { moved.push_back(p); },
                        [this] { ++ended; }});
    view->setScreenLocation([this](const platform::MouseEvent&) { return pointer; });
  }
  void send(platform::MouseEventType type, Point at) {
    pointer = at;
    // The event carries (0, 0), so the distance of a drag has to come from the fake pointer.
    platform::MouseEvent event{type, {0, 0}};
    if (type == platform::MouseEventType::leftMouseDown) view->mouseDown(event);
    if (type == platform::MouseEventType::leftMouseDragged) view->mouseDragged(event);
    if (type == platform::MouseEventType::leftMouseUp) view->mouseUp(event);
  }
};

void pointerChecks(Checks& checks) {
  using platform::MouseEventType;
  checks["drag_threshold_3_click_6_drag"] = !IndicatorPosition::isDrag(3, 0) && IndicatorPosition::isDrag(6, 0) &&
                                            !IndicatorPosition::isDrag(2, 2) && IndicatorPosition::isDrag(0, -6);
  PressProbe probe;
  DictationIndicatorView& view = *probe.view;
  bool shape = true;
  platform::View* superview = view.superview();
  // The corner points (1, 1) and (95, 25) are inside the 96 by 26 bounds but outside the rounded
  // ends, so a plain bounds test would fail here.
  for (auto [p, inside] : {std::pair{Point{48, 13}, true}, {Point{13, 2}, true}, {Point{1, 1}, false},
                           {Point{95, 25}, false}, {Point{140, 13}, false}}) {
    // hitTest expects a point in the superview's coordinates, hence the conversion.
    platform::View* hit = superview ? view.hitTest(superview->convertPoint(p, &view)) : nullptr;
    if ((hit == &view) != inside) {
      shape = false;
      break;
    }
  }
  checks["hit_test_only_inside_pill_shape"] = shape && superview != nullptr;
  const platform::Panel& panel = *probe.panel;
  // A panel that became key would take keyboard input away from the app being dictated into.
  checks["panel_never_key_or_main"] = (panel.styleMask() & platform::WindowStyle::nonactivatingPanel) != 0 &&
                                      !panel.canBecomeKeyWindow() && !panel.canBecomeMainWindow();

  view.setState(DictationIndicatorView::State::recording);
  probe.send(MouseEventType::leftMouseDown, {100, 100});
  probe.send(MouseEventType::leftMouseDragged, {103, 100});
  probe.send(MouseEventType::leftMouseUp, {103, 100});
  // Three points is too short for a drag, and while recording a plain click has no action either.
  checks["press_3pt_recording_does_nothing"] = probe.began == 0 && probe.ended == 0 && probe.clicks == 0;

  view.setState(DictationIndicatorView::State::result);
  probe.send(MouseEventType::leftMouseDown, {100, 100});
  probe.send(MouseEventType::leftMouseDragged, {103, 100});
  probe.send(MouseEventType::leftMouseUp, {103, 100});
  checks["press_3pt_result_copies"] = probe.began == 0 && probe.clicks == 1;

  probe.send(MouseEventType::leftMouseDown, {100, 100});
  probe.send(MouseEventType::leftMouseDragged, {106, 100});
  probe.send(MouseEventType::leftMouseDragged, {150, 60});
  probe.send(MouseEventType::leftMouseUp, {150, 60});
  // The click count is still the 1 from the press before, so this drag added none. The moves are
  // offsets from the press at (100, 100), not steps between events: (150, 60) gives (50, -40).
  checks["press_6pt_drags_without_click"] = probe.began == 1 && probe.ended == 1 && probe.clicks == 1 &&
                                            probe.moved == std::vector<Point>{{6, 0}, {50, -40}} && !view.dragging();
}

}  // namespace

std::map<std::string, bool> indicatorPositionChecks() {
  Checks checks;
  positionChecks(checks);
  dropChecks(checks);
  storageChecks(checks);
  pointerChecks(checks);
  return checks;
}

}  // namespace tavrin
