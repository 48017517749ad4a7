// MemoryPolicy: whether the speech model stays loaded ("warm") or is unloaded
// when idle ("low-memory"). The stored text is exactly one of those tokens.
#pragma once

#include <optional>
#include <string_view>

namespace tavrin {

enum class MemoryPolicy { warm, lowMemory };

std::string_view rawValue(MemoryPolicy policy);

// The policy named by a stored text: exactly "warm" or "low-memory".
std::optional<MemoryPolicy> memoryPolicyFromText(std::string_view text);

}  // namespace tavrin
