/*
 * Binds an object to the first thread that checks it, through one atomic id whose default value
 * means unbound.
 */
#include "platform/thread_checker.h"

#ifndef NDEBUG
#include <cstdio>
#include <cstdlib>

namespace tavrin::platform {

void ThreadChecker::check(const char* owner) const {
  const auto self = std::this_thread::get_id();
  std::thread::id bound{};
  // On failure the exchange loads the stored id into `bound`, so the owning thread passes the
  // second test.
  if (thread_.compare_exchange_strong(bound, self) || bound == self) return;
  std::fprintf(stderr, "tavrin: %s used from a thread it does not belong to\n", *owner ? owner : "an object");
  std::abort();
}

void ThreadChecker::detach() { thread_.store(std::thread::id{}); }

}  // namespace tavrin::platform
#endif
