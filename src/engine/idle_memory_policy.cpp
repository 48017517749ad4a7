/*
 * Turns a stored policy text into a MemoryPolicy by exact match, or gives none.
 */
#include "engine/idle_memory_policy.h"

namespace tavrin {

std::optional<MemoryPolicy> memoryPolicyFromText(std::string_view text) {
  if (text == "warm") return MemoryPolicy::warm;
  if (text == "low-memory") return MemoryPolicy::lowMemory;
  return std::nullopt;
}

}  // namespace tavrin
