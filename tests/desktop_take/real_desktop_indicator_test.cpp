// The floating indicator of the real `tavrin` on a real X server: it shows
// during a take as a utility window that never takes the focus (the paste
// still lands in the focused client), and a person's drag with the mouse
// (XTest) moves it, dropping it near the top snaps it there.
#include "real_desktop_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <atomic>

#include "platform/ui/bitmap.h"
#include "platform/ui/png.h"
#include "support/screenshot_folder.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  int centreX() const { return x + width / 2; }
  int centreY() const { return y + height / 2; }
};

class RealDesktopIndicatorTest : public RealDesktopFixture {
 protected:
  RealDesktopIndicatorTest() : RealDesktopFixture("1280x800x24") {}

  void TearDown() override {
    feeding_ = false;
    if (feeder_.joinable()) feeder_.join();
    RealDesktopFixture::TearDown();
  }

  // The sentence into the microphone at its own pace, then a quiet room
  // until the test ends (16 kHz mono s16le).
  void feedMicrophone() {
    feeding_ = true;
    feeder_ = std::thread([this] {
      const int fifo = ::open(pulse_.fifo().c_str(), O_WRONLY);
      if (fifo < 0) return;
      const std::string spoken = readFile(home_ / "spoken.raw");
      constexpr std::size_t kStep = 16000 * 2 / 20;  // 50 ms
      const std::string quiet(kStep, '\0');
      for (std::size_t at = 0; feeding_; at += kStep) {
        const std::string chunk = at < spoken.size() ? spoken.substr(at, kStep) : quiet;
        if (::write(fifo, chunk.data(), chunk.size()) < 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ::close(fifo);
    });
  }

  std::string property(::Window w, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(person_->get(), w, person_->atom(name), 0, 64, False, type, &actual, &format, &count,
                           &after, &data) != Success || !data) {
      return {};
    }
    std::string bytes(reinterpret_cast<char*>(data), count * std::size_t(format / 8 == 4 ? sizeof(long) : format / 8));
    XFree(data);
    return bytes;
  }

  // The application's shown window of a type: the indicator is a notification (never in the taskbar).
  ::Window indicatorWindow() { return shownWindowOfType("_NET_WM_WINDOW_TYPE_NOTIFICATION"); }

  ::Window shownWindowOfType(const char* typeName) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (!XQueryTree(person_->get(), person_->root(), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(person_->get(), children[i], &a) || a.map_state != IsViewable) continue;
      std::string type = property(children[i], "_NET_WM_WINDOW_TYPE", XA_ATOM);
      if (type.size() < sizeof(long)) continue;
      Atom first = Atom(*reinterpret_cast<const long*>(type.data()));
      if (first == person_->atom(typeName)) found = children[i];
    }
    if (children) XFree(children);
    return found;
  }

  Geometry geometryOf(::Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(person_->get(), w, &a);
    return {a.x, a.y, a.width, a.height};
  }

  ::Window focused() {
    ::Window w = 0;
    int revert = 0;
    XGetInputFocus(person_->get(), &w, &revert);
    return w;
  }

  // A person's drag: press at `from`, move there in steps, release.
  void drag(int fromX, int fromY, int toX, int toY) {
    Display* d = person_->get();
    XTestFakeMotionEvent(d, -1, fromX, fromY, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    for (int step = 1; step <= 12; ++step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      XTestFakeMotionEvent(d, -1, fromX + (toX - fromX) * step / 12, fromY + (toY - fromY) * step / 12, CurrentTime);
      XSync(d, False);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
  }

  // The window's pixels as the X server has them.
  std::string pixels(::Window w) {
    Geometry g = geometryOf(w);
    XImage* image = XGetImage(person_->get(), w, 0, 0, unsigned(g.width), unsigned(g.height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::string bytes(image->data, std::size_t(image->bytes_per_line) * std::size_t(g.height));
    XDestroyImage(image);
    return bytes;
  }

  void saveScreenshot(::Window w, const std::string& name) {
    Geometry g = geometryOf(w);
    XImage* image = XGetImage(person_->get(), w, 0, 0, unsigned(g.width), unsigned(g.height), AllPlanes, ZPixmap);
    if (!image) return;
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < g.height; ++y) {
      for (int x = 0; x < g.width; ++x) {
        unsigned long p = XGetPixel(image, x, y);
        rgba.insert(rgba.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), 255});
      }
    }
    XDestroyImage(image);
    platform::writePNG(platform::Bitmap::fromRGBA(g.width, g.height, rgba),
                       (screenshotFolder(home_.path()) / name).string());
  }

  std::thread feeder_;
  std::atomic<bool> feeding_{false};
};

TEST_F(RealDesktopIndicatorTest, TheIndicatorShowsWithoutTakingTheFocusAndADragMovesAndSnapsIt) {
  const fs::path received = home_ / "received.txt";
  ASSERT_NO_FATAL_FAILURE(startPasteTarget(received));
  const ::Window front = focused();
  ASSERT_NO_FATAL_FAILURE(startTavrin());
  tapRightSuper();
  feedMicrophone();

  ::Window indicator = 0;
  ASSERT_TRUE(waitFor([&] { return (indicator = indicatorWindow()) != 0; }, 10)) << readFile(home_ / "tavrin.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  saveScreenshot(indicator, "indicator-recording.png");
  EXPECT_EQ(focused(), front);
  XWMHints* hints = XGetWMHints(person_->get(), indicator);
  ASSERT_NE(hints, nullptr);
  EXPECT_EQ(hints->input, False);
  XFree(hints);

  // Dragged to the lower left, it stays where it was dropped.
  const Geometry start = geometryOf(indicator);
  drag(start.centreX(), start.centreY(), 160, 360);
  ASSERT_TRUE(waitFor([&] { return std::abs(geometryOf(indicator).centreY() - 360) <= 2; }, 3))
      << geometryOf(indicator).centreX() << "," << geometryOf(indicator).centreY();
  EXPECT_LE(std::abs(geometryOf(indicator).centreX() - 160), 2);
  EXPECT_EQ(focused(), front);

  // Dropped a little below the top and off centre, it snaps to the top place.
  const Geometry moved = geometryOf(indicator);
  drag(moved.centreX(), moved.centreY(), start.centreX() + 15, start.centreY() + 12);
  // The pill may have grown meanwhile (the timer); the top place is centred.
  const int middle = DisplayWidth(person_->get(), DefaultScreen(person_->get())) / 2;
  EXPECT_TRUE(waitFor([&] {
    const Geometry now = geometryOf(indicator);
    return std::abs(now.centreX() - middle) <= 1 && now.y == start.y;
  }, 3)) << geometryOf(indicator).centreX() << "," << geometryOf(indicator).y << " vs " << middle << "," << start.y;
  saveScreenshot(indicator, "indicator-after-drag.png");

  // The paste still lands in the client that kept the focus.
  tapRightSuper();
  EXPECT_TRUE(waitFor([&] { return readFile(received).find("received: ") != std::string::npos; }, 40))
      << readFile(home_ / "tavrin.err");
}

TEST_F(RealDesktopIndicatorTest, TheSettingsPreviewOpensARealResizableWindowWithItsMinimumSize) {
  tavrin_ = spawn({(buildDir() / "tavrin").string(), "--settings-preview"}, environment(), home_ / "tavrin.err");
  ::Window settings = 0;
  ASSERT_TRUE(waitFor([&] { return (settings = shownWindowOfType("_NET_WM_WINDOW_TYPE_NORMAL")) != 0; }, 20))
      << readFile(home_ / "tavrin.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // 880 x 600 of content under the 28-point title bar, at 1x on this screen.
  const Geometry g = geometryOf(settings);
  EXPECT_EQ(g.width, 880);
  EXPECT_EQ(g.height, 628);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(person_->get(), settings, &hints, &supplied));
  EXPECT_EQ(hints.min_width, 760);
  EXPECT_EQ(hints.min_height, 500);
  EXPECT_EQ(hints.flags & PMaxSize, 0) << "the settings window is resizable";
  XTextProperty name{};
  ASSERT_TRUE(XGetWMName(person_->get(), settings, &name));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name.value)), "Tavrin");
  XFree(name.value);
  saveScreenshot(settings, "settings-preview.png");

  // A click on the sidebar's second row shows that page: the picture changes.
  const std::string before = pixels(settings);
  Display* d = person_->get();
  XTestFakeMotionEvent(d, -1, g.x + 100, g.y + 160, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  EXPECT_TRUE(waitFor([&] { return pixels(settings) != before; }, 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  saveScreenshot(settings, "settings-after-sidebar-click.png");
}

}  // namespace
}  // namespace tavrin::testing
