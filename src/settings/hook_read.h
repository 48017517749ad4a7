// read(): a hook's answer, or the fallback when the hook is not wired.
// Calls the hook on the caller's thread.
#pragma once

#include <functional>

namespace tavrin {

template <class T>
T read(const std::function<T()>& hook, T fallback) {
  return hook ? hook() : fallback;
}

}  // namespace tavrin
