// ThreadChecker: the check behind a "one thread only" rule. Its owner calls
// `check()` at the top of every method the rule covers; the first call binds
// the checker to the calling thread, and a later call from any other thread
// aborts with the owner's name. `detach()` forgets the thread, for an owner
// handed to another thread as a whole.
//
// Debug builds only: with NDEBUG (release builds) the class is empty and its
// calls compile to nothing, so it costs neither time nor room.
#pragma once

#include <atomic>
#include <thread>

namespace tavrin::platform {

class ThreadChecker {
 public:
#ifdef NDEBUG
  static constexpr bool enabled = false;
  void check(const char* = "") const {}
  void detach() {}
#else
  static constexpr bool enabled = true;
  // Binds on the first call; aborts when called from another thread.
  void check(const char* owner = "") const;
  void detach();

 private:
  mutable std::atomic<std::thread::id> thread_{};
#endif
};

}  // namespace tavrin::platform
