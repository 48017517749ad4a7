// XScreenLayout: the monitors of an X display as the platform's screens, and
// the mapping between the root window's pixels (y down) and global points
// (y up, origin at the bottom-left of the primary monitor). Monitors come
// from XRandR (the whole root when it has none), work areas from the window
// manager's _NET_WORKAREA (else from what the caller learnt), and the backing scale from Xft.dpi or, without
// it, the primary monitor's physical size. Values only; reading needs the
// display's thread.
#pragma once

#include <optional>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/screen.h"
#include "platform/x11/x_display.h"

namespace tavrin::platform::x11 {

struct XScreenLayout {
  std::vector<Screen> screens;
  double scale = 1.0;
  // Root pixel of the global origin.
  double originX = 0;
  double originBottom = 0;

  Point toGlobal(double rootX, double rootY) const { return {(rootX - originX) / scale, (originBottom - rootY) / scale}; }
  // The root pixel of a global point.
  Point toRoot(Point global) const { return {originX + global.x * scale, originBottom - global.y * scale}; }

  // `usable`: the parts of the root (pixels) windows may use, as a
  // compositor that sets no _NET_WORKAREA tells them some other way.
  static XScreenLayout read(XDisplay& display, const std::vector<Rect>& usable = {});
};

// The backing scale the drawing supports (1 or 2) for a resolution in dots
// per inch: fractional scales go to the nearest supported one.
double backingScaleForDpi(double dpi);
// Xft.dpi from the text of X resources, when it is set and positive.
std::optional<double> xftDpi(const std::string& resources);

}  // namespace tavrin::platform::x11
