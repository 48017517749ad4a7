/*
 * Each road has one slot for its last unpaired press; a match empties the other road's slot.
 */
#include "shortcut/press_pairing.h"

namespace tavrin {

bool PressPairing::accept(Road road, double at) {
  auto& other = unpaired_[road == Road::key ? 1 : 0];
  if (other && at >= *other && at - *other <= window_) {
    other.reset();
    return false;
  }
  unpaired_[road == Road::key ? 0 : 1] = at;
  return true;
}

}  // namespace tavrin
