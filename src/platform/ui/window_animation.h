// WindowAnimation: a window's frame, or one of its values (its alpha),
// moved to a target over a duration, stepped on a run loop's clock (about 60 steps a second, ease in
// and out), so a manual clock in tests reaches the final values exactly when
// the duration has passed. A new animation of the same kind, or `cancel`,
// stops the running one where it is; its completion then never runs. The
// window must outlive the animation. Main thread.
#pragma once

#include <functional>

#include "platform/run_loop.h"
#include "platform/ui/window.h"

namespace tavrin::platform {

class WindowAnimation {
 public:
  explicit WindowAnimation(Window& window, RunLoop* loop = nullptr) : window_(window), loop_(loop) {}
  ~WindowAnimation() { cancel(); }
  WindowAnimation(const WindowAnimation&) = delete;
  WindowAnimation& operator=(const WindowAnimation&) = delete;

  // `completion` runs once the target frame was applied.
  void animateFrame(const Rect& target, double duration, std::function<void()> completion = {});
  // Moves a value from `from` to `target` through `apply`; `completion`
  // runs once the target was applied.
  void animateValue(double from, double target, double duration, std::function<void(double)> apply,
                    std::function<void()> completion = {});
  void cancelFrame() { frameTimer_.invalidate(); }
  void cancelValue() { valueTimer_.invalidate(); }
  void cancel() {
    cancelFrame();
    cancelValue();
  }
  bool isAnimatingFrame() const { return frameTimer_.isValid(); }
  bool isAnimatingValue() const { return valueTimer_.isValid(); }

 private:
  RunLoop& loop() const { return loop_ ? *loop_ : RunLoop::main(); }
  Window& window_;
  RunLoop* loop_;
  TimerHandle frameTimer_;
  TimerHandle valueTimer_;
};

}  // namespace tavrin::platform
