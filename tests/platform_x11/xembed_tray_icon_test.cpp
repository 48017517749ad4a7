// The status item in the X system tray: a tray manager of the test's own owns
// the screen's tray selection, receives the dock request, embeds the icon and
// clicks it; a tray that goes away and a new one that comes get the icon again.
#include "platform/x11/xembed_tray_icon.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform_x11/xvfb_server.h"

namespace tavrin::platform::x11 {
namespace {

using testing::XvfbServer;

// A system tray: owns "_NET_SYSTEM_TRAY_S0" and answers dock requests by
// embedding the window in one of its own.
class TestTray {
 public:
  explicit TestTray(const std::string& display) : display_(std::move(*XDisplay::open(display))) {
    Display* dpy = display_->get();
    window_ = XCreateSimpleWindow(dpy, display_->root(), 0, 0, 100, 30, 0, 0, WhitePixel(dpy, 0));
    XMapWindow(dpy, window_);
    XSetSelectionOwner(dpy, display_->atom("_NET_SYSTEM_TRAY_S0"), window_, CurrentTime);
    // A tray that starts announces itself to every client.
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = display_->root();
    manager.xclient.message_type = display_->atom("MANAGER");
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(display_->atom("_NET_SYSTEM_TRAY_S0"));
    manager.xclient.data.l[2] = static_cast<long>(window_);
    XSendEvent(dpy, display_->root(), False, StructureNotifyMask, &manager);
    XSync(dpy, False);
  }
  ~TestTray() {
    XDestroyWindow(display_->get(), window_);
    XSync(display_->get(), False);
  }

  ::Window window() const { return window_; }
  Display* get() const { return display_->get(); }
  XDisplay& display() { return *display_; }

  // The window of the next dock request, if one arrives within the time the icon's side takes.
  ::Window takeDockRequest(const std::function<void()>& serveIcon) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      serveIcon();
      XEvent event;
      if (!display_->waitEvent(event, 0.02)) continue;
      if (event.type == ClientMessage && event.xclient.message_type == display_->atom("_NET_SYSTEM_TRAY_OPCODE") &&
          event.xclient.data.l[1] == 0) {
        return static_cast<::Window>(event.xclient.data.l[2]);
      }
    }
    return 0;
  }

  void embed(::Window icon) {
    XReparentWindow(get(), icon, window_, 4, 4);
    XMapWindow(get(), icon);
    XSync(get(), False);
  }

  void click(::Window icon, unsigned button) {
    XEvent press{};
    press.xbutton.type = ButtonPress;
    press.xbutton.window = icon;
    press.xbutton.button = button;
    press.xbutton.same_screen = True;
    XSendEvent(get(), icon, False, ButtonPressMask, &press);
    XSync(get(), False);
  }

 private:
  std::unique_ptr<XDisplay> display_;
  ::Window window_ = 0;
};

long property32(Display* dpy, ::Window window, Atom name, int index) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  long value = -1;
  if (XGetWindowProperty(dpy, window, name, 0, 8, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      format == 32 && count > static_cast<unsigned long>(index)) {
    value = reinterpret_cast<long*>(data)[index];
  }
  if (data != nullptr) XFree(data);
  return value;
}

TEST(XEmbedTrayIconTest, DocksIntoTheTrayShowsItsTitleAndReportsClicks) {
  XvfbServer xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  TestTray tray(xvfb.display());
  auto app = XDisplay::open(xvfb.display());
  ASSERT_TRUE(app);
  std::vector<unsigned> clicks;
  auto icon = XEmbedTrayIcon::dock(**app, {[&clicks](unsigned button) { clicks.push_back(button); }});
  ASSERT_TRUE(icon) << icon.error().message;
  auto& i = **icon;
  EXPECT_EQ(i.manager(), tray.window());
  const ::Window requested = tray.takeDockRequest([&] { i.pump(); });
  ASSERT_EQ(requested, i.window());
  // Version 0, mapped: the tray shows it once embedded.
  EXPECT_EQ(property32(tray.get(), requested, tray.display().atom("_XEMBED_INFO"), 0), 0);
  EXPECT_EQ(property32(tray.get(), requested, tray.display().atom("_XEMBED_INFO"), 1), 1);
  i.setTitle("Ready · Tap Right Super to dictate");
  char* name = nullptr;
  XFetchName(tray.get(), requested, &name);
  EXPECT_STREQ(name, "Ready · Tap Right Super to dictate");
  if (name != nullptr) XFree(name);

  // A red square drawn into the embedded window.
  tray.embed(requested);
  std::vector<std::uint8_t> red(XEmbedTrayIcon::kSize * XEmbedTrayIcon::kSize * 4, 0);
  for (std::size_t p = 0; p < red.size(); p += 4) red[p] = red[p + 3] = 255;
  i.setIcon(XEmbedTrayIcon::kSize, XEmbedTrayIcon::kSize, red);
  XSync((*app)->get(), False);
  XImage* image = XGetImage(tray.get(), requested, 11, 11, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  const Visual* visual = DefaultVisual(tray.get(), 0);
  EXPECT_EQ(XGetPixel(image, 0, 0), visual->red_mask);
  XDestroyImage(image);

  tray.click(requested, 1);
  tray.click(requested, 3);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (clicks.size() < 2 && std::chrono::steady_clock::now() < until) i.pump();
  EXPECT_EQ(clicks, (std::vector<unsigned>{1, 3}));
}

TEST(XEmbedTrayIconTest, WithoutATrayItFailsAndATrayThatComesBackGetsTheIconAgain) {
  XvfbServer xvfb;
  ASSERT_FALSE(xvfb.display().empty());
  auto app = XDisplay::open(xvfb.display());
  ASSERT_TRUE(app);
  auto none = XEmbedTrayIcon::dock(**app, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no system tray on this screen");

  auto first = std::make_unique<TestTray>(xvfb.display());
  auto icon = XEmbedTrayIcon::dock(**app, {});
  ASSERT_TRUE(icon) << icon.error().message;
  auto& i = **icon;
  ASSERT_EQ(first->takeDockRequest([&] { i.pump(); }), i.window());
  first.reset();  // the tray ends
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (i.manager() != 0 && std::chrono::steady_clock::now() < until) i.pump();
  EXPECT_EQ(i.manager(), 0U);

  TestTray second(xvfb.display());  // announces itself
  EXPECT_EQ(second.takeDockRequest([&] { i.pump(); }), i.window());
  EXPECT_EQ(i.manager(), second.window());
}

}  // namespace
}  // namespace tavrin::platform::x11
