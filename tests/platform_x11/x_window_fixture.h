// XWindowFixture: a window server on a private Xvfb, a second connection
// that plays the person (XTest pointer and keys, screenshots), and a run
// loop of the test's own. Test support only.
#pragma once

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/run_loop.h"
#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/png.h"
#include "platform/ui/screen.h"
#include "platform/x11/key_symbols.h"
#include "platform/x11/x_window_server.h"
#include "platform_x11/xvfb_server.h"
#include "support/screenshot_folder.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

class XWindowFixture : public ::testing::Test {
 protected:
  explicit XWindowFixture(const std::string& screen = "1024x768x24") : xvfb_(screen) {}

  void SetUp() override {
    ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
    platform::Application::shared().resetForTesting();
    platform::Alert::clearScript();
    person_ = std::move(*platform::x11::XDisplay::open(xvfb_.display()));
    beforeServer();
    auto started = platform::x11::XWindowServer::start(xvfb_.display());
    ASSERT_TRUE(started) << started.error().message;
    server_ = std::move(*started);
  }

  void TearDown() override {
    server_.reset();
    platform::Screen::resetScreens();
    platform::Application::shared().resetForTesting();
  }

  // What runs on the display before the window server connects.
  virtual void beforeServer() {}

  void pump(double seconds) { loop_.runUntil([] { return false; }, seconds); }
  bool pumpUntil(const std::function<bool()>& done, double seconds = 5) { return loop_.runUntil(done, seconds); }

  // Whether the window is on the X server now.
  bool mapped(const platform::Window& window) const {
    platform::x11::XWindowHost* host = server_->hostFor(window);
    return host && host->isMapped();
  }
  // Its X window once it is on the X server (null when it never came).
  platform::x11::XWindowHost* shown(const platform::Window& window) {
    pumpUntil([&] { return mapped(window); });
    return server_->hostFor(window);
  }

  // The root pixel at the middle of a view.
  platform::Point rootPointOf(const platform::View& view) const {
    platform::Rect r = view.convertRectTo(view.bounds(), nullptr);
    const platform::Rect& f = view.window()->frame();
    platform::Point global{f.minX() + r.midX(), f.minY() + r.midY()};
    return server_->layout().toRoot(global);
  }

  void movePointer(platform::Point root) {
    XTestFakeMotionEvent(person_->get(), -1, int(root.x), int(root.y), CurrentTime);
    XSync(person_->get(), False);
  }
  void button(bool down) {
    XTestFakeButtonEvent(person_->get(), 1, down ? True : False, CurrentTime);
    XSync(person_->get(), False);
  }
  void click(platform::Point root) {
    movePointer(root);
    button(true);
    button(false);
  }
  void click(const platform::View& view) { click(rootPointOf(view)); }

  void key(KeySym symbol, unsigned modifiers = 0) {
    Display* d = person_->get();
    auto press = [d](KeySym s, bool down) {
      auto code = platform::x11::KeySymbols::keycodeOf(d, s);
      ASSERT_TRUE(code) << "no key for " << s;
      XTestFakeKeyEvent(d, *code, down ? True : False, CurrentTime);
    };
    if (modifiers & ShiftMask) press(XK_Shift_L, true);
    if (modifiers & ControlMask) press(XK_Control_L, true);
    press(symbol, true);
    press(symbol, false);
    if (modifiers & ControlMask) press(XK_Control_L, false);
    if (modifiers & ShiftMask) press(XK_Shift_L, false);
    XSync(d, False);
  }

  // Types any character: a spare key code is given its key symbol first, as
  // a keyboard layout of that script would have it.
  void typeCodePoint(std::uint32_t codePoint) {
    Display* d = person_->get();
    int min = 0, max = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym symbol = codePoint < 0x100 ? KeySym(codePoint) : KeySym(0x1000000 + codePoint);
    KeySym both[2] = {symbol, symbol};
    XChangeKeyboardMapping(d, max - 1, 2, both, 1);
    XSync(d, False);
    pump(0.05);  // the server reads the new mapping
    XTestFakeKeyEvent(d, unsigned(max - 1), True, CurrentTime);
    XTestFakeKeyEvent(d, unsigned(max - 1), False, CurrentTime);
    XSync(d, False);
    pump(0.05);
  }

  // Whether the window (in any window manager frame) is what shows at its middle.
  bool onTop(const platform::Window& window) {
    const platform::Rect f = window.frame();
    const platform::Point middle = server_->layout().toRoot(platform::Point{f.midX(), f.midY()});
    ::Window child = 0, rootOut = 0, up = 0, *children = nullptr;
    int x = 0, y = 0;
    unsigned count = 0;
    XTranslateCoordinates(person_->get(), person_->root(), person_->root(), int(middle.x), int(middle.y), &x, &y,
                          &child);
    for (::Window w = server_->hostFor(window)->id(); w && w != person_->root(); w = up) {
      if (w == child) return true;
      if (!XQueryTree(person_->get(), w, &rootOut, &up, &children, &count)) break;
      if (children) XFree(children);
    }
    return false;
  }

  // A window of another program over the window and `margin` pixels around
  // it, placed where it asks; the caller destroys it.
  ::Window cover(const platform::Window& window, int margin) {
    const platform::Rect f = window.frame();
    const platform::Point topLeft = server_->layout().toRoot(platform::Point{f.minX(), f.maxY()});
    const ::Window id = XCreateSimpleWindow(person_->get(), person_->root(), int(topLeft.x) - margin,
                                            int(topLeft.y) - margin, unsigned(f.width()) + 2 * unsigned(margin),
                                            unsigned(f.height()) + 2 * unsigned(margin), 0, 0,
                                            WhitePixel(person_->get(), 0));
    XSizeHints place{};
    place.flags = USPosition | USSize;
    XSetWMNormalHints(person_->get(), id, &place);
    XMapRaised(person_->get(), id);
    XSync(person_->get(), False);
    return id;
  }

  // The X server's picture of a window, straight RGBA.
  platform::Bitmap screenshot(::Window window) {
    XWindowAttributes a{};
    XGetWindowAttributes(person_->get(), window, &a);
    XImage* image = XGetImage(person_->get(), window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    std::vector<std::uint8_t> rgba(std::size_t(a.width) * std::size_t(a.height) * 4);
    for (int y = 0; image && y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        unsigned long p = XGetPixel(image, x, y);
        std::uint8_t* out = &rgba[(std::size_t(y) * std::size_t(a.width) + std::size_t(x)) * 4];
        out[0] = std::uint8_t(p >> 16), out[1] = std::uint8_t(p >> 8), out[2] = std::uint8_t(p), out[3] = 255;
      }
    }
    if (image) XDestroyImage(image);
    return platform::Bitmap::fromRGBA(a.width, a.height, rgba);
  }

  // How many pixels of the window's screenshots differ between `before` and
  // `after` in the band `width` points wide around the view (where a focus
  // ring lies), the view itself left out, and so is the band of `besides`
  // (a neighbour whose own ring may reach over).
  int changedAround(const platform::View& view, const platform::Bitmap& before, const platform::Bitmap& after,
                    const platform::View* besides = nullptr, double width = 3) const {
    const double s = server_->layout().scale;
    auto pixels = [s](const platform::View& v) {
      const platform::Rect r = v.convertRectTo(v.bounds(), nullptr);
      const double height = v.window()->frame().height();
      return platform::Rect(r.minX() * s, (height - r.maxY()) * s, r.width() * s, r.height() * s);
    };
    const platform::Rect inner = pixels(view);
    const platform::Rect outer = inner.insetBy(-width * s, -width * s);
    const platform::Rect skipped = besides ? pixels(*besides).insetBy(-width * s, -width * s) : platform::Rect();
    int changed = 0;
    for (int y = std::max(0, int(outer.minY())); y < std::min(after.pixelHeight(), int(outer.maxY())); ++y) {
      for (int x = std::max(0, int(outer.minX())); x < std::min(after.pixelWidth(), int(outer.maxX())); ++x) {
        const platform::Point at{x + 0.5, y + 0.5};
        if (inner.contains(at) || skipped.contains(at)) continue;
        const platform::Pixel p = before.pixel(x, y), q = after.pixel(x, y);
        if (std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) > 16) ++changed;
      }
    }
    return changed;
  }

  // Where screenshots go: the test's scratch folder unless a person asked to keep them.
  std::filesystem::path outputFolder() const { return screenshotFolder(scratch_.path()); }

  TempDir scratch_;
  platform::RunLoop loop_;
  platform::MainRunLoopOverride override_{loop_};
  XvfbServer xvfb_;
  std::unique_ptr<platform::x11::XDisplay> person_;
  std::unique_ptr<platform::x11::XWindowServer> server_;
};

// The share of pixels whose channels differ by more than `tolerance`, and
// the largest difference; sizes must match.
struct PictureDifference {
  double shareOff = 1;
  int largest = 255;
};

inline PictureDifference compare(const platform::Bitmap& a, const platform::Bitmap& b, int tolerance) {
  if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return {};
  PictureDifference d{0, 0};
  long off = 0;
  for (int y = 0; y < a.pixelHeight(); ++y) {
    for (int x = 0; x < a.pixelWidth(); ++x) {
      platform::Pixel p = a.pixel(x, y), q = b.pixel(x, y);
      int most = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
      d.largest = std::max(d.largest, most);
      if (most > tolerance) ++off;
    }
  }
  d.shareOff = double(off) / (double(a.pixelWidth()) * a.pixelHeight());
  return d;
}

}  // namespace tavrin::testing
