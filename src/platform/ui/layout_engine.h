// LayoutEngine: turns a view tree into solver constraints and back into
// frames. Every view gets four variables (left, top, width, height), its
// position measured y-down from its superview's top-left; frame-set views are pinned to their
// frames, the others follow active constraints, intrinsic sizes and their
// containers' internal constraints. Views whose height follows their width
// (wrapping text) are solved again at the width they got. Bounds origins
// (scroll offsets) do not move constrained content, so scrolling survives
// layout. A required constraint that conflicts with the others is kept at
// priority 999 instead (and counted), as Auto Layout breaks it.
// The solver of a tree owned by a shared pointer is kept for its next
// layout: while the views and the shape of every constraint stay the same,
// only the constraints whose constants moved (intrinsic sizes, pinned frames,
// the root's size) are replaced; anything else solves from scratch. Main
// thread only.
#pragma once

#include "platform/ui/geometry.h"

namespace tavrin::platform {

class View;

class LayoutEngine {
 public:
  // Lays out the whole tree under `root`, whose frame stays as it is.
  static void layoutTree(View& root);
  // The smallest size of `view` under its own subtree's constraints.
  static Size fittingSize(View& view);
  // Required constraints broken in the last layout (0 when consistent).
  static int lastBrokenConstraintCount();
  // Solver rounds the last layout took (wrapping text and autoresizing
  // can need more than one).
  static int lastRoundCount();
  // A view goes away: the solver kept for its tree goes with it, not in the
  // middle of the next tree's layout.
  static void forgetTree(const View& root);
};

}  // namespace tavrin::platform
