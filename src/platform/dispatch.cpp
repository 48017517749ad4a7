/*
 * Runs queued blocks on threads and lets callers wait for them. The pool shares one locked queue
 * among threads that come and go, while a serial queue drives a private run loop on its own thread
 * and counts its immediate items to know when it is idle. Main-queue work is forwarded to the main
 * run loop. Groups and semaphores keep their count, mutex and condition variable in shared state,
 * so copies held by queued blocks act on the same object.
 */
#include "platform/dispatch.h"

#include <pthread.h>

#include <chrono>
#include <deque>
#include <vector>

namespace tavrin::platform {
namespace {

// Negative delays and NaN both become zero, so such a wait just checks its condition and returns.
std::chrono::duration<double> seconds(double s) { return std::chrono::duration<double>(s > 0 ? s : 0); }

// The concurrent pool: threads are added while all are busy, and idle threads
// above a small core leave after a while. Never destroyed, so work still queued
// at exit cannot touch a dead pool.
class Pool final : public DispatchQueue {
 public:
  using DispatchQueue::async;

  // With one idle thread, a first item finds 1 > 1 false and adds none; a second, posted before
  // the first is taken, finds 2 > 1 and starts a thread. At the limit, items wait in the queue.
  void async(std::function<void()> block) override {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(block));
    // Idle threads woken for earlier items are still counted as idle: add a
    // thread whenever queued work outnumbers them, or blocking work starves.
    if (static_cast<int>(queue_.size()) > idle_ && threads_ < kMaxThreads) {
      ++threads_;
      std::thread([this] { work(); }).detach();
    }
    ready_.notify_one();
  }

  WorkItem asyncAfter(double delaySeconds, std::function<void()> block) override {
    WorkItem item(std::move(block));
    timers().asyncAfter(delaySeconds, [this, item] { async(item); });
    return item;
  }

 private:
  static constexpr int kMaxThreads = 64;
  static constexpr int kCoreThreads = 4;

  // Delays are kept on one serial queue and handed to the pool when due.
  static SerialQueue& timers() {
    static SerialQueue* queue = new SerialQueue("tavrin.global.timers");
    return *queue;
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      bool gotWork = ready_.wait_for(lock, std::chrono::seconds(10), [this] { return !queue_.empty(); });
      --idle_;
      // After ten seconds without work a thread leaves if more than the core number remain.
      // `threads_` drops under the lock, so two threads can't both leave on the same count.
      if (!gotWork && threads_ > kCoreThreads) {
        --threads_;
        return;
      }
      // A core thread whose wait timed out comes through here and waits again.
      if (queue_.empty()) continue;
      auto block = std::move(queue_.front());
      queue_.pop_front();
      // Blocks run unlocked, so they can post to the pool and other threads can take work
      // meanwhile.
      lock.unlock();
      if (block) block();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  int threads_ = 0;
  int idle_ = 0;
};

class MainQueue final : public DispatchQueue {
 public:
  using DispatchQueue::async;
  // The main loop is looked up on each call, so an override made later is still honoured.
  void async(std::function<void()> block) override { RunLoop::main().async(std::move(block)); }
  WorkItem asyncAfter(double delaySeconds, std::function<void()> block) override {
    return RunLoop::main().asyncAfter(delaySeconds, std::move(block));
  }
};

}  // namespace

void DispatchQueue::async(const WorkItem& item) {
  if (item) async([item] { item.perform(); });
}

// ---- SerialQueue ----

SerialQueue::SerialQueue(std::string label, Clock* clock) : label_(std::move(label)), loop_(clock) {
  thread_ = std::thread([this] {
    // Linux limits thread names to 15 characters plus the terminator: "tavrin.global.timers" shows
    // as "tavrin.global.t".
    std::string name = label_.substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
    loop_.run();
  });
}

SerialQueue::~SerialQueue() {
  // Queued after everything already posted, so that work runs first.
  loop_.async([this] { loop_.stop(); });
  // A thread can't join itself, so the queue must not be destroyed from its own blocks.
  thread_.join();
}

void SerialQueue::finishOne() {
  auto outstanding = outstanding_.lock();
  if (--*outstanding == 0) idle_.notify_all();
}

void SerialQueue::async(std::function<void()> block) {
  // Counted before posting; otherwise the block could finish first and take the count below zero.
  ++*outstanding_.lock();
  loop_.async([this, block = std::move(block)] {
    if (block) block();
    finishOne();
  });
}

WorkItem SerialQueue::asyncAfter(double delaySeconds, std::function<void()> block) {
  // Goes straight to the loop, so a delayed item isn't counted by `waitUntilIdle` even while it
  // runs.
  return loop_.asyncAfter(delaySeconds, std::move(block));
}

void SerialQueue::sync(const std::function<void()>& block) {
  if (isCurrent()) {
    if (block) block();
    return;
  }
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  bool done = false;
  // The block refers to this call's locals, which stay alive because the caller waits for `done`.
  // Signalling under the mutex keeps the caller from returning, and destroying them, before the
  // notification is made.
  async([&] {
    if (block) block();
    std::lock_guard lock(doneMutex);
    done = true;
    doneSignal.notify_all();
  });
  std::unique_lock lock(doneMutex);
  doneSignal.wait(lock, [&] { return done; });
}

TimerHandle SerialQueue::scheduleRepeating(double firstDelaySeconds, double intervalSeconds,
                                           std::function<void()> fire) {
  return loop_.scheduleRepeating(firstDelaySeconds, intervalSeconds, std::move(fire));
}

void SerialQueue::flush() { sync([] {}); }

bool SerialQueue::waitUntilIdle(double timeoutSeconds) {
  if (isCurrent()) return false;  // the caller itself keeps the queue busy
  auto outstanding = outstanding_.lock();
  return outstanding.waitFor(idle_, seconds(timeoutSeconds), [](std::uint64_t count) { return count == 0; });
}

bool SerialQueue::isCurrent() const { return loop_.isCurrent(); }

DispatchQueue& globalQueue(QoS) {
  static Pool* pool = new Pool();
  return *pool;
}

DispatchQueue& mainQueue() {
  static MainQueue* queue = new MainQueue();  // never destroyed, like the main loop: late posts at exit stay safe
  return *queue;
}

// ---- DispatchGroup ----

struct DispatchGroup::State {
  std::mutex mutex;
  std::condition_variable empty;
  long count = 0;
  std::vector<std::pair<DispatchQueue*, std::function<void()>>> notifications;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() {
  std::lock_guard lock(state_->mutex);
  ++state_->count;
}

void DispatchGroup::leave() {
  std::vector<std::pair<DispatchQueue*, std::function<void()>>> due;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->count == 0) return;
    if (--state_->count > 0) return;
    // Taken under the lock but posted after it, so a queue or block that uses this group again
    // doesn't deadlock. Each notification fires once.
    due.swap(state_->notifications);
    state_->empty.notify_all();
  }
  for (auto& [queue, block] : due) queue->async(std::move(block));
}

void DispatchGroup::wait() {
  std::unique_lock lock(state_->mutex);
  state_->empty.wait(lock, [this] { return state_->count == 0; });
}

bool DispatchGroup::waitFor(double timeoutSeconds) {
  std::unique_lock lock(state_->mutex);
  return state_->empty.wait_for(lock, seconds(timeoutSeconds), [this] { return state_->count == 0; });
}

void DispatchGroup::notify(DispatchQueue& queue, std::function<void()> block) {
  {
    std::lock_guard lock(state_->mutex);
    // Checked and stored under one lock, so the last `leave` can't slip in between and strand the
    // block. The queue is kept by address and must live until then.
    if (state_->count > 0) {
      state_->notifications.emplace_back(&queue, std::move(block));
      return;
    }
  }
  queue.async(std::move(block));
}

void DispatchGroup::async(DispatchQueue& queue, std::function<void()> block) {
  // Entered before posting, so a `wait` right after this call sees the task. The block's copy of
  // the group keeps the shared state alive.
  enter();
  queue.async([group = *this, block = std::move(block)]() mutable {
    if (block) block();
    group.leave();
  });
}

// ---- DispatchSemaphore ----

struct DispatchSemaphore::State {
  std::mutex mutex;
  std::condition_variable available;
  long value = 0;
};

// A negative start must be made up first: from -1, two signals are needed before a wait succeeds.
DispatchSemaphore::DispatchSemaphore(long value) : state_(std::make_shared<State>()) {
  state_->value = value;
}

void DispatchSemaphore::signal() {
  std::lock_guard lock(state_->mutex);
  ++state_->value;
  state_->available.notify_one();
}

void DispatchSemaphore::wait() {
  std::unique_lock lock(state_->mutex);
  state_->available.wait(lock, [this] { return state_->value > 0; });
  --state_->value;
}

bool DispatchSemaphore::waitFor(double timeoutSeconds) {
  std::unique_lock lock(state_->mutex);
  // A timeout leaves the value untouched; a unit is taken just when the wait found one, under the
  // same lock.
  if (!state_->available.wait_for(lock, seconds(timeoutSeconds), [this] { return state_->value > 0; })) {
    return false;
  }
  --state_->value;
  return true;
}

}  // namespace tavrin::platform
