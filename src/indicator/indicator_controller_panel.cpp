// Where the pill stands: the panel, the screen choice, the placement, the
// animation tick, the drag and drop, the previews and the cues.
#include <cmath>
#include <utility>

#include "indicator/indicator_controller.h"
#include "platform/ui/cursor.h"
#include "platform/ui/display_settings.h"
#include "indicator/rect_centre.h"

namespace tavrin {

using platform::Point;
using platform::Rect;
using platform::Screen;

namespace {

// The first match in the order of Screen::screens() wins. A point in a gap between screens gives
// nullopt, and the callers settle that differently: chooseIndicatorScreen falls back to the main
// screen, while indicatorDragEnded keeps the screen it had.
std::optional<Screen> screenContaining(Point p) {
  for (const Screen& screen : Screen::screens()) {
    // Unflipped mouse-in-rect: the top and right edges are outside.
    if (screen.frame.contains(p)) return screen;
  }
  return std::nullopt;
}

}  // namespace

// Wraps the existing view_ in a borderless-looking, click-through status-level panel and connects
// the view's drag and copy callbacks to this controller. view_ must be set first, because its
// bounds size the panel.
void IndicatorController::configureIndicator() {
  panel_ = std::make_unique<DictationIndicatorPanel>(view_->bounds(), platform::WindowStyle::nonactivatingPanel);
  panel_->setLevel(platform::WindowLevel::statusBar);
  panel_->isOpaque = false;
  panel_->backgroundColor = platform::Color::clear();
  panel_->hasShadow = true;
  panel_->ignoresMouseEvents = true;
  panel_->hidesOnDeactivate = false;
  panel_->becomesKeyOnlyIfNeeded = true;
  panel_->collectionBehavior = platform::WindowCollection::canJoinAllSpaces | platform::WindowCollection::ignoresCycle |
                               platform::WindowCollection::fullScreenAuxiliary;
  panel_->setContentView(view_);
  animation_ = std::make_unique<platform::WindowAnimation>(*panel_, &loop());
  view_->accessibility().isElement = true;
  view_->accessibility().role = "staticText";
  // The callbacks below hold only a weak pointer to alive_. Once that flag is gone or false they
  // return before touching `this`, which may no longer exist.
  std::weak_ptr<bool> alive = alive_;
  auto guarded = [this, alive](auto work) {
    return [this, alive, work](auto... args) {
      if (auto living = alive.lock(); living && *living) (this->*work)(args...);
    };
  };
  view_->setCallbacks({guarded(&IndicatorController::copyResultFromPill),
                       guarded(&IndicatorController::indicatorDragBegan),
                       [this, alive](Point offset) {
                         if (auto living = alive.lock(); living && *living) indicatorDragMoved(offset);
                       },
                       guarded(&IndicatorController::indicatorDragEnded)});
  // A negative id means no observer is registered yet, so configuring again does not add a second
  // one.
  if (screenObserver_ < 0) {
    screenObserver_ = Screen::addObserver([this, alive] {
      if (auto living = alive.lock(); living && *living) repositionIndicator();
    });
  }
}

// The tick runs while the pill shows; the first tick that finds it hidden
// stops it, so a hidden pill never wakes the application.
void IndicatorController::startTicking() {
  // A running timer is kept. A second one would smooth the bars and advance the phase twice as
  // fast.
  if (timer_) return;
  std::weak_ptr<bool> alive = alive_;
  timer_ = loop().scheduleRepeating(1.0 / 30, [this, alive] {
    if (auto living = alive.lock(); living && *living) tick();
  });
}

void IndicatorController::tick() {
  if (!panel_ || !panel_->isVisible()) {
    timer_.invalidate();
    return;
  }
  // Without a levels hook the meter stays at zero, so the bars sink to rest instead of freezing.
  std::array<float, DictationIndicatorView::waveformCount> meter{};
  if (hooks_.levels) meter = hooks_.levels();
  std::array<float, DictationIndicatorView::waveformCount> shown = view_->waveform();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Each tick closes 65% of the gap to the meter: from 0 towards a level of 1 the bar shows
    // 0.65, then 0.8775. The cut to zero below ends the decay, which would otherwise only approach
    // zero; a bar at 1 over a silent meter reaches exactly 0 on the ninth tick.
    float v = shown[i] + (meter[i] - shown[i]) * 0.65f;
    shown[i] = std::fabs(v) < 0.0001f ? 0.0f : v;
  }
  view_->setWaveform(shown);
  if (view_->state() == State::processing) view_->setPhase(view_->phase() + 0.18);
  view_->setNeedsDisplay();
}

// Picks the screen under the pointer, so the pill appears where the user is working. The choice
// stays in screen_ until this runs again or a drag lands on another screen.
void IndicatorController::chooseIndicatorScreen() {
  std::optional<Screen> chosen = screenContaining(platform::Pointer::location());
  if (!chosen) chosen = Screen::mainScreen();
  screen_ = chosen;
}

// The design width is unscaled but the cap is in final points, hence the division by s before the
// comparison and the multiplication after it. At a scale of 1.5 a design width of 300 is cut to
// 240 and comes out as 360, with a height of 39.
platform::Size IndicatorController::indicatorDimensions() const {
  const double s = scale(indicatorSize());
  const double d = DictationIndicatorView::designWidth(view_->state(), view_->labelText(), view_->timerText(),
                                                       view_->statusText(), view_->noticeWarning());
  const double cap = view_->noticeWarning() ? 620 : 360;
  return {std::round(std::min(cap / s, d) * s), std::round(26 * s)};
}

// Compares display ids against the current list, so a disconnected display is noticed. An empty
// screen_ also counts as gone, which makes repositionIndicator choose one.
bool IndicatorController::screenStillThere() const {
  if (!screen_) return false;
  for (const Screen& screen : Screen::screens()) {
    if (screen.displayID == screen_->displayID) return true;
  }
  return false;
}

// The one place that works out size, frame and view scale together. The drag steps, the screen
// observer and the drop all come through here, so dragging_, dragCentre_ and the saved position
// must be up to date before the call.
void IndicatorController::repositionIndicator() {
  if (!panel_) return;
  if (!screenStillThere()) chooseIndicatorScreen();
  if (!screen_) {
    orderOut();
    return;
  }
  const IndicatorScreenGeometry geometry = IndicatorScreenGeometry::of(*screen_);
  // A dragged pill is drawn slightly enlarged: 100 by 26 becomes 103 by 27 after rounding. The
  // view's scale below takes the same factor so the content grows with the frame.
  const double lift = dragging_ ? IndicatorPosition::lift : 1.0;
  const platform::Size base = indicatorDimensions();
  const platform::Size size{std::round(base.width * lift), std::round(base.height * lift)};
  IndicatorPlacement placement;
  if (dragging_) {
    // Centred on the drag point and not clamped, so the pill follows the pointer even past the
    // edge margins; the clamping happens at the drop.
    placement = {Rect(std::round(dragCentre_.x - size.width / 2), std::round(dragCentre_.y - size.height / 2),
                      size.width, size.height),
                 "dragging"};
  } else {
    placement = indicatorFrame(indicatorPosition(), size, geometry);
  }
  layoutMode_ = placement.mode;
  view_->setScale(scale(indicatorSize()) * lift);
  const Rect current = panel_->frame();
  const bool resized = current.width() != size.width || current.height() != size.height;
  // Only a change of size on a visible pill is animated. A plain move, a hidden panel, a drag or
  // the reduced-motion setting gets its frame at once.
  const bool animate = !dragging_ && panel_->isVisible() && panel_->alphaValue() > 0 && resized &&
                       !platform::DisplaySettings::reduceMotion();
  applyFrame(placement.frame, animate);
  view_->setNeedsDisplay();
}

void IndicatorController::applyFrame(const Rect& frame, bool animate) {
  if (animate) {
    // A wider text waits for the width it was laid out for.
    if (frame.width() > panel_->frame().width()) view_->setTextHeld(true);
    std::weak_ptr<bool> alive = alive_;
    animation_->animateFrame(frame, 0.18, [this, alive] {
      if (auto living = alive.lock(); !living || !*living) return;
      view_->setTextHeld(false);
      view_->setNeedsDisplay();
    });
    return;
  }
  // The running animation is cancelled before the frame is set, or its next step could overwrite
  // it. The text hold is released here too, since a widening cut short may have left it on.
  animation_->cancelFrame();
  view_->setTextHeld(false);
  panel_->setFrame(frame, true);
  view_->setFrame(Rect(0, 0, frame.width(), frame.height()));
}

// Shows the pill for two seconds at its saved place. It gives way to a take or to the longer
// preview, whose pill it would replace.
void IndicatorController::previewIndicatorPlacement() {
  IndicatorTake take = hooks_.take ? hooks_.take() : IndicatorTake{};
  if (!panel_ || take.recording || take.inFlight || previewRunning_) return;
  placementPreview_ = true;
  chooseIndicatorScreen();
  showIndicator(State::recording, false);
  // Captured after showIndicator. If revision_ has changed when the timer fires, the pill belongs
  // to something newer and is left alone.
  const int r = revision_;
  after(2.0, [this, r] {
    if (!placementPreview_ || revision_ != r) return;
    placementPreview_ = false;
    dismissIndicator(0);
  });
}

void IndicatorController::endPlacementPreview() {
  placementPreview_ = false;
  // Raising the revision makes the pending two-second timer stale, even if another preview has set
  // placementPreview_ again by then.
  ++revision_;
  orderOut();
}

void IndicatorController::playCue(DictationCues::Cue cue) { options_.cues->play(cue); }

void IndicatorController::previewIndicatorAndSounds() {
  IndicatorTake take = hooks_.take ? hooks_.take() : IndicatorTake{};
  if (take.recording || take.inFlight || previewRunning_) return;
  // Blocks both previews until the last step clears it. All steps are timed from this call:
  // recording at 0 s, processing at 8 s, success at 11 s, and the release at 11.7 s, after the
  // 0.25 s dismissal has been asked for. The steps at 8 s and 11 s do nothing if the flag was
  // cleared before.
  previewRunning_ = true;
  chooseIndicatorScreen();
  if (hooks_.refreshIdle) hooks_.refreshIdle();
  playCue(DictationCues::Cue::start);
  showIndicator(State::recording, false);
  after(8.0, [this] {
    if (!previewRunning_) return;
    playCue(DictationCues::Cue::stop);
    showIndicator(State::processing, false);
  });
  after(11.0, [this] {
    if (!previewRunning_) return;
    showIndicator(State::success, false);
    dismissIndicator(0.25);
  });
  after(11.7, [this] {
    previewRunning_ = false;
    if (hooks_.refreshIdle) hooks_.refreshIdle();
  });
}

// ---- Drag and drop ----

void IndicatorController::indicatorDragBegan() {
  if (!panel_) return;
  // The flag and both points are set before repositionIndicator, which reads them to lift the pill
  // around its present centre.
  dragging_ = true;
  dragStart_ = dragCentre_ = centreOf(panel_->frame());
  repositionIndicator();
  panel_->invalidateShadow();
}

void IndicatorController::indicatorDragMoved(Point offset) {
  if (!dragging_ || !panel_) return;
  // The offset counts from the start of the drag, not from the last event, so it is added to
  // dragStart_; adding it to dragCentre_ would count earlier movement again. A start of (500, 800)
  // with an offset of (30, -10) gives (530, 790). Only the origin changes, as the lifted size was
  // set when the drag began.
  dragCentre_ = {dragStart_.x + offset.x, dragStart_.y + offset.y};
  const Rect f = panel_->frame();
  panel_->setFrameOrigin({std::round(dragCentre_.x - f.width() / 2), std::round(dragCentre_.y - f.height() / 2)});
}

void IndicatorController::indicatorDragEnded() {
  if (!dragging_) return;
  // Cleared before repositionIndicator runs, so that the pill returns to its unlifted size and
  // settles at the saved position.
  dragging_ = false;
  const Point c = dragCentre_;
  if (std::optional<Screen> landed = screenContaining(c)) screen_ = landed;
  if (screen_) {
    // Uses the resting size, not the lifted one, so the drop is compared with the frames the pill
    // would really take.
    IndicatorPosition p = indicatorPositionForDrop(c, indicatorDimensions(), IndicatorScreenGeometry::of(*screen_));
    saveIndicatorPosition(p, "drag");
  }
  repositionIndicator();
  if (panel_) panel_->invalidateShadow();
  // A hide put off during the drag is taken out whether or not it is used, so it cannot fire after
  // a later drag. It is honoured only if the revision it was meant for is still current.
  if (std::optional<int> pending = std::exchange(hideAfterDrag_, std::nullopt); pending && *pending == revision_) {
    dismissIndicator(0.4);
  }
}

}  // namespace tavrin
