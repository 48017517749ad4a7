/*
 * Copies the process environment into a map once and answers lookups from that copy. Readers and
 * the refresh share one function-local static and hold its mutex while they use the map. The first
 * reader fills it; a refresh replaces it and then raises an atomic counter, which is read without
 * the mutex.
 */
#include "platform/environment.h"

#include <atomic>
#include <mutex>

extern char** environ;

namespace tavrin::platform {
namespace {

std::map<std::string, std::string> readLiveEnvironment() {
  std::map<std::string, std::string> result;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // Only the first '=' splits, so `A=b=c` gives `A` the value `b=c`. `emplace` keeps the first
    // entry when a name occurs twice.
    result.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return result;
}

struct Snapshot {
  std::mutex lock;
  std::optional<std::map<std::string, std::string>> values;
  std::atomic<std::uint64_t> generation{0};
};

Snapshot& snapshot() {
  static Snapshot instance;
  return instance;
}

// The caller holds the lock.
const std::map<std::string, std::string>& taken(Snapshot& state) {
  // An empty environment still leaves `values` set, so it is not read again.
  if (!state.values) state.values = readLiveEnvironment();
  return *state.values;
}

}  // namespace

std::map<std::string, std::string> processEnvironment() {
  Snapshot& state = snapshot();
  const std::lock_guard guard(state.lock);
  return taken(state);
}

std::optional<std::string> environmentValue(std::string_view name) {
  Snapshot& state = snapshot();
  const std::lock_guard guard(state.lock);
  const auto& values = taken(state);
  const auto found = values.find(std::string(name));
  if (found == values.end()) return std::nullopt;
  return found->second;
}

void refreshEnvironment() {
  Snapshot& state = snapshot();
  const std::lock_guard guard(state.lock);
  state.values = readLiveEnvironment();
  state.generation.fetch_add(1, std::memory_order_release);
}

std::uint64_t environmentGeneration() { return snapshot().generation.load(std::memory_order_acquire); }

}  // namespace tavrin::platform
