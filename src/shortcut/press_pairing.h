// PressPairing: one key reaching us on two roads at once. A desktop that runs
// a key binding for us (the toggle command, the GlobalShortcuts portal) may
// also let the same key through as an X event while an X window has focus;
// a press on one road within `window` seconds after an unpaired press on the
// other is the same press and is dropped. Each press pairs at most once, so a
// quick double tap is still two. Plain value; main thread only, as its owner.
#pragma once

#include <array>
#include <optional>

namespace tavrin {

class PressPairing {
 public:
  // The key's own event, or the desktop's report of it.
  enum class Road { key, desktop };

  explicit PressPairing(double window) : window_(window) {}

  // False when the press at `at` pairs with the other road's last unpaired
  // press (and so is dropped); true when it counts, and it is kept for pairing.
  bool accept(Road road, double at);

 private:
  double window_;
  std::array<std::optional<double>, 2> unpaired_;
};

}  // namespace tavrin
