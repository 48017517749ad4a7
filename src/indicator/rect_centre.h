// centreOf(): the middle point of a rectangle, where the indicator measures
// distances from. Pure; any thread.
#pragma once

#include "platform/ui/geometry.h"

namespace tavrin {

inline platform::Point centreOf(const platform::Rect& r) { return {r.midX(), r.midY()}; }

}  // namespace tavrin
