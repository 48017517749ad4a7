// Stand-ins for the dispatch services: queues, groups and semaphores.
//
// - `DispatchQueue` is the common face: fire-and-forget `async` and delayed work.
// - `SerialQueue`: one thread of its own, work in FIFO order, one item at a time.
//   It runs a private `RunLoop`, so it also has delayed work items and repeating
//   timers on its clock. Destruction runs the work already queued (not the delayed
//   items), then joins the thread.
// - `globalQueue(qos)`: one process-wide concurrent pool; quality-of-service names
//   are accepted and ignored. The pool grows while every thread is busy, so work
//   that blocks (pipe readers, waiters) never starves the rest.
// - `mainQueue()`: posts to `RunLoop::main()` (including a test's override).
// - Waits with a timeout measure real time; they block the calling thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/guarded.h"
#include "platform/run_loop.h"

namespace tavrin::platform {

enum class QoS { userInteractive, userInitiated, defaultQoS, utility, background };

class DispatchQueue {
 public:
  virtual ~DispatchQueue() = default;
  virtual void async(std::function<void()> block) = 0;
  void async(const WorkItem& item);
  // Runs the block after the delay unless the returned item is cancelled first.
  virtual WorkItem asyncAfter(double delaySeconds, std::function<void()> block) = 0;
};

class SerialQueue final : public DispatchQueue {
 public:
  explicit SerialQueue(std::string label, Clock* clock = nullptr);
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  using DispatchQueue::async;
  void async(std::function<void()> block) override;
  WorkItem asyncAfter(double delaySeconds, std::function<void()> block) override;
  // Runs the block on the queue and waits for it; runs it in place when called
  // from the queue itself (where waiting would deadlock).
  void sync(const std::function<void()>& block);
  // A timer on the queue's thread (first firing after `firstDelaySeconds`).
  TimerHandle scheduleRepeating(double firstDelaySeconds, double intervalSeconds,
                                std::function<void()> fire);
  // Returns once everything queued before the call has run.
  void flush();
  // Waits until nothing is queued or running (delayed items not counted).
  bool waitUntilIdle(double timeoutSeconds);
  bool isCurrent() const;
  const std::string& label() const { return label_; }

 private:
  void finishOne();

  std::string label_;
  RunLoop loop_;
  Guarded<std::uint64_t> outstanding_;  // items queued or running
  std::condition_variable idle_;
  std::thread thread_;
};

// The process-wide concurrent pool.
DispatchQueue& globalQueue(QoS qos = QoS::defaultQoS);
// The main run loop as a queue.
DispatchQueue& mainQueue();

// Any run loop as a queue (the loop must outlive it).
class RunLoopQueue final : public DispatchQueue {
 public:
  explicit RunLoopQueue(RunLoop& loop) : loop_(&loop) {}
  using DispatchQueue::async;
  void async(std::function<void()> block) override { loop_->async(std::move(block)); }
  WorkItem asyncAfter(double delaySeconds, std::function<void()> block) override {
    return loop_->asyncAfter(delaySeconds, std::move(block));
  }

 private:
  RunLoop* loop_;
};

// Counts outstanding tasks; waiters and notifications fire when it returns to zero.
// Copies share one group.
class DispatchGroup {
 public:
  DispatchGroup();
  void enter();
  // A leave without a matching enter is ignored.
  void leave();
  void wait();
  // True when the group emptied within the timeout.
  bool waitFor(double timeoutSeconds);
  // Runs the block on the queue once the group is empty (at once if it is now).
  void notify(DispatchQueue& queue, std::function<void()> block);
  // Enter, run on the queue, leave.
  void async(DispatchQueue& queue, std::function<void()> block);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A counting semaphore. Copies share one semaphore.
class DispatchSemaphore {
 public:
  explicit DispatchSemaphore(long value = 0);
  void signal();
  void wait();
  // True when a unit was taken within the timeout.
  bool waitFor(double timeoutSeconds);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tavrin::platform
