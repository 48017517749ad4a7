// Guarded<T>: a value and the mutex that guards it, reachable only through a
// Locked handle that holds the mutex for its lifetime. Any thread may lock;
// the handle belongs to the thread that made it and must not outlive the
// Guarded. Nested locking follows the mutex type: std::mutex (the default)
// must not be locked twice by one thread, std::recursive_mutex may.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>

namespace tavrin::platform {

template <typename T, typename Mutex = std::mutex>
class Guarded {
 public:
  template <typename V>
  class Locked {
   public:
    V& operator*() const { return *value_; }
    V* operator->() const { return value_; }

    // Waits on `condition`, releasing the lock meanwhile, until `ready(value)` holds.
    template <typename Ready>
    void wait(std::condition_variable& condition, Ready ready) {
      condition.wait(lock_, [&] { return ready(*value_); });
    }
    // As `wait`, giving up after `timeout` (real time); false when it gave up.
    template <typename Duration, typename Ready>
    bool waitFor(std::condition_variable& condition, Duration timeout, Ready ready) {
      return condition.wait_for(lock_, timeout, [&] { return ready(*value_); });
    }

   private:
    friend class Guarded;
    Locked(Mutex& mutex, V& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<Mutex> lock_;
    V* value_;
  };

  template <typename... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  [[nodiscard]] Locked<T> lock() { return Locked<T>(mutex_, value_); }
  [[nodiscard]] Locked<const T> lock() const { return Locked<const T>(mutex_, value_); }

  // Calls `f(value)` under the lock and returns its result by value.
  template <typename F>
  auto with(F&& f) {
    auto locked = lock();
    return std::forward<F>(f)(*locked);
  }
  template <typename F>
  auto with(F&& f) const {
    auto locked = lock();
    return std::forward<F>(f)(*locked);
  }

 private:
  mutable Mutex mutex_;
  T value_;
};

}  // namespace tavrin::platform
