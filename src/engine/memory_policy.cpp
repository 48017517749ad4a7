/*
 * Converts a MemoryPolicy to its stored text and back; matching is case-sensitive, so "Warm" gives
 * no policy.
 */
#include "engine/memory_policy.h"

namespace tavrin {

std::string_view rawValue(MemoryPolicy policy) { return policy == MemoryPolicy::warm ? "warm" : "low-memory"; }

std::optional<MemoryPolicy> memoryPolicyFromText(std::string_view text) {
  if (text == "warm") return MemoryPolicy::warm;
  if (text == "low-memory") return MemoryPolicy::lowMemory;
  return std::nullopt;
}

}  // namespace tavrin
