/*
 * Turns what the X server reports about monitors, resolution and work area into screens measured
 * in points. read first settles the scale and the origin from the primary monitor, then converts
 * each monitor's full and usable pixel rectangles with them. One scale applies to all monitors.
 * Data that cannot be read falls back step by step, down to the whole X screen at scale 1.
 */
#include "platform/x11/x_screen_layout.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace tavrin::platform::x11 {

namespace {

struct Monitor {
  int x = 0, y = 0, width = 0, height = 0;
  int widthMm = 0;
  bool primary = false;
  std::string name;
};

std::string propertyText(XDisplay& display, ::Window window, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display.get(), window, property, 0, 1 << 20, False, type, &actual, &format, &count, &after,
                         &data) != Success || !data) {
    return {};
  }
  // With another format, count is in wider units and would not be a byte length, so the text is
  // left empty.
  std::string text(reinterpret_cast<char*>(data), format == 8 ? count : 0);
  XFree(data);
  return text;
}

std::vector<Monitor> readMonitors(XDisplay& display) {
  std::vector<Monitor> monitors;
  int eventBase = 0, errorBase = 0;
  if (XRRQueryExtension(display.get(), &eventBase, &errorBase)) {
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display.get(), display.root(), True, &count);
    for (int i = 0; info && i < count; ++i) {
      Monitor m{info[i].x, info[i].y, info[i].width, info[i].height, info[i].mwidth, info[i].primary != 0, {}};
      if (char* name = XGetAtomName(display.get(), info[i].name)) {
        m.name = name;
        XFree(name);
      }
      if (m.width > 0 && m.height > 0) monitors.push_back(m);
    }
    if (info) XRRFreeMonitors(info);
  }
  // Guarantees at least one monitor, which read relies on when it takes the front one.
  if (monitors.empty()) {
    ::Screen* s = DefaultScreenOfDisplay(display.get());
    monitors.push_back({0, 0, WidthOfScreen(s), HeightOfScreen(s), WidthMMOfScreen(s), true, "X screen"});
  }
  // The primary monitor first: it is the main screen.
  std::stable_partition(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  return monitors;
}

// The first desktop's work area in root pixels, when the window manager says.
std::optional<Rect> workArea(XDisplay& display) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display.get(), display.root(), display.atom("_NET_WORKAREA"), 0, 4, False, XA_CARDINAL,
                         &actual, &format, &count, &after, &data) != Success || !data) {
    return std::nullopt;
  }
  std::optional<Rect> area;
  if (format == 32 && count >= 4) {
    // Xlib delivers 32-bit property data as an array of long, which is 8 bytes wide on 64-bit
    // Linux, so reading it as 32-bit integers would be wrong there.
    const auto* v = reinterpret_cast<const long*>(data);
    area = Rect(double(v[0]), double(v[1]), double(v[2]), double(v[3]));
  }
  XFree(data);
  return area;
}

// Rectangles that do not overlap give back a, not an empty one. A monitor at x = 1920 beside a
// work area ending at 1920 thus stays usable in full.
Rect intersect(const Rect& a, const Rect& b) {
  double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
  double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
  if (x1 <= x0 || y1 <= y0) return a;
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

double backingScaleForDpi(double dpi) {
  // Written as a negation so that NaN is caught along with zero and negative values.
  if (!(dpi > 0)) return 1.0;
  // 144 dpi is exactly 1.5 and gives 2; 120 dpi is 1.25 and gives 1.
  return dpi / 96.0 >= 1.5 ? 2.0 : 1.0;
}

std::optional<double> xftDpi(const std::string& resources) {
  std::istringstream lines(resources);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Xft.dpi:", 0) != 0) continue;
    try {
      double dpi = std::stod(line.substr(8));
      // A value that is not positive is passed over and later lines are still searched, whereas
      // text that is no number ends the search.
      if (dpi > 0) return dpi;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

XScreenLayout XScreenLayout::read(XDisplay& display, const std::vector<Rect>& usable) {
  XScreenLayout layout;
  std::vector<Monitor> monitors = readMonitors(display);
  const Monitor& primary = monitors.front();
  std::optional<double> dpi = xftDpi(propertyText(display, display.root(), XA_RESOURCE_MANAGER, XA_STRING));
  // Pixels over inches: 3840 pixels across 344 mm make about 284 dpi, so scale 2, while 1920
  // across the same width make about 142, just short of the 144 needed.
  if (!dpi && primary.widthMm > 0) dpi = primary.width / (primary.widthMm / 25.4);
  layout.scale = backingScaleForDpi(dpi.value_or(96));
  // Scale and origin must be set before the loop, as toGlobal uses all three.
  layout.originX = primary.x;
  layout.originBottom = primary.y + primary.height;
  std::optional<Rect> area = workArea(display);
  int id = 1;
  for (const Monitor& m : monitors) {
    Rect pixels(m.x, m.y, m.width, m.height);
    Rect visible = area ? intersect(pixels, *area) : pixels;
    if (!area) {
      // The usable part of this monitor: the area overlapping it most.
      double best = 0;
      // Used only when the window manager gave no work area. The largest overlap wins, and the
      // first one on a tie.
      for (const Rect& part : usable) {
        const double w = std::min(pixels.maxX(), part.maxX()) - std::max(pixels.minX(), part.minX());
        const double h = std::min(pixels.maxY(), part.maxY()) - std::max(pixels.minY(), part.minY());
        if (w <= 0 || h <= 0 || w * h <= best) continue;
        best = w * h;
        visible = intersect(pixels, part);
      }
    }
    auto toPoints = [&layout](const Rect& r) {
      // The lower edge in root pixels is maxY, since y runs down there. With a 3840 by 2160
      // primary at scale 2, a 1920 by 1080 monitor at (3840, 0) lands at (1920, 540), sized 960 by
      // 540.
      Point bottomLeft = layout.toGlobal(r.minX(), r.maxY());
      return Rect(bottomLeft.x, bottomLeft.y, r.width() / layout.scale, r.height() / layout.scale);
    };
    Screen screen;
    screen.frame = toPoints(pixels);
    screen.visibleFrame = toPoints(visible);
    screen.backingScaleFactor = layout.scale;
    screen.localizedName = m.name.empty() ? "Display " + std::to_string(id) : m.name;
    screen.displayID = id++;
    layout.screens.push_back(screen);
  }
  return layout;
}

}  // namespace tavrin::platform::x11
