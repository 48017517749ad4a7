/*
 * Moves a window frame or a single value to its target with a repeating run-loop timer. Each start
 * cancels the timer of its own kind and notes the clock; ticks then derive progress from elapsed
 * time instead of counting, so a late tick does not stretch the duration. The two kinds have
 * separate timers and can run together.
 */
#include "platform/ui/window_animation.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace tavrin::platform {
namespace {

constexpr double kStep = 1.0 / 60;

// Maps 0.25 to 0.125 and 0.75 to 0.875; the two halves meet at 0.5.
double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }

double mix(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

void WindowAnimation::animateFrame(const Rect& target, double duration, std::function<void()> completion) {
  // Comes before the immediate path too, or an older timer would overwrite the new frame.
  cancelFrame();
  if (duration <= 0) {
    window_.setFrame(target, true);
    if (completion) completion();
    return;
  }
  auto done = std::make_shared<std::function<void()>>(std::move(completion));
  const Rect from = window_.frame();
  const double start = loop().clock().now();
  Window* window = &window_;
  RunLoop* runLoop = &loop();
  TimerHandle* timer = &frameTimer_;
  frameTimer_ = loop().scheduleRepeating(kStep, [=] {
    double t = std::min((runLoop->clock().now() - start) / duration, 1.0);
    double e = easeInOut(t);
    if (t >= 1) {
      window->setFrame(target, true);
      // Stopped before the completion runs, so an animation the completion starts is not
      // invalidated here.
      timer->invalidate();
      if (*done) (*done)();
      return;
    }
    window->setFrame(Rect(mix(from.minX(), target.minX(), e), mix(from.minY(), target.minY(), e),
                          mix(from.width(), target.width(), e), mix(from.height(), target.height(), e)),
                     true);
  });
}

void WindowAnimation::animateValue(double from, double target, double duration, std::function<void(double)> apply,
                                   std::function<void()> completion) {
  cancelValue();
  const double start = loop().clock().now();
  RunLoop* runLoop = &loop();
  TimerHandle* timer = &valueTimer_;
  auto done = std::make_shared<std::function<void()>>(std::move(completion));
  valueTimer_ = loop().scheduleRepeating(kStep, [=] {
    // A duration of zero or less finishes on the first tick, with no division by zero.
    double t = duration <= 0 ? 1 : std::min((runLoop->clock().now() - start) / duration, 1.0);
    apply(t >= 1 ? target : mix(from, target, easeInOut(t)));
    if (t < 1) return;
    timer->invalidate();
    if (*done) (*done)();
  });
}

}  // namespace tavrin::platform
