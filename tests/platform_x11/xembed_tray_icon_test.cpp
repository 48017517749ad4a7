// The status item in the X system tray: a tray manager of the test's own owns
// the screen's tray selection, receives the dock request, embeds the icon and
// clicks it; a tray that goes away and a new one that comes get the icon again.
#include "platform/x11/xembed_tray_icon.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "platform_x11/test_tray.h"
#include "platform_x11/xvfb_server.h"

namespace tavrin::platform::x11 {
namespace {

using testing::TestTray;
using testing::XvfbServer;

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
  auto icon = XEmbedTrayIcon::dock(**app, {[&clicks](unsigned button, int, int) { clicks.push_back(button); }});
  ASSERT_TRUE(icon) << icon.error().message;
  auto& i = **icon;
  EXPECT_EQ(i.manager(), tray.window());
  const ::Window requested = tray.takeDockRequest([&] { i.pump(); });
  ASSERT_EQ(requested, i.window());
  // Version 0, mapped: the tray shows it once embedded.
  EXPECT_EQ(property32(tray.get(), requested, tray.display().atom("_XEMBED_INFO"), 0), 0);
  EXPECT_EQ(property32(tray.get(), requested, tray.display().atom("_XEMBED_INFO"), 1), 1);
  i.setTitle("Ready · Tap Right Super to dictate");
  XSync((*app)->get(), False);  // the server has it before the tray asks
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
  const ::Window again = second.takeDockRequest([&] { i.pump(); });
  EXPECT_EQ(again, i.window());
  EXPECT_EQ(i.manager(), second.window());
}

// The distinct pixel values of a window as the X server has them.
std::set<unsigned long> coloursOf(Display* dpy, ::Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(dpy, window, &attributes);
  std::set<unsigned long> colours;
  XImage* image = XGetImage(dpy, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return colours;
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) colours.insert(XGetPixel(image, x, y));
  }
  XDestroyImage(image);
  return colours;
}

// A tray that starts after the application (the panel comes up later at
// login): the waiting icon docks when it announces itself, and is drawn at
// the size the tray gives it, over the tray's own background.
TEST(XEmbedTrayIconTest, ATrayThatStartsLaterGetsTheIconDrawnAtItsSize) {
  XvfbServer xvfb;
  ASSERT_FALSE(xvfb.display().empty());
  auto app = XDisplay::open(xvfb.display());
  ASSERT_TRUE(app);
  int docked = 0;
  XEmbedTrayIcon::Hooks hooks;
  hooks.docked = [&docked] { ++docked; };
  auto icon = XEmbedTrayIcon::create(**app, std::move(hooks));
  EXPECT_EQ(icon->manager(), 0U);
  std::vector<int> asked;
  // A mark of two colours: red on the left half, green on the right.
  icon->setIconSource([&asked](int side) {
    asked.push_back(side);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4, 0);
    for (int y = 2; y < side - 2; ++y) {
      for (int x = 2; x < side - 2; ++x) {
        std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * side + x) * 4];
        p[x < side / 2 ? 0 : 1] = 255;
        p[3] = 255;
      }
    }
    return rgba;
  });

  TestTray tray(xvfb.display());
  const ::Window requested = tray.takeDockRequest([&] { icon->pump(); });
  ASSERT_EQ(requested, icon->window());
  EXPECT_EQ(icon->manager(), tray.window());
  EXPECT_EQ(docked, 1);
  tray.embed(requested);
  XResizeWindow(tray.get(), requested, 32, 32);
  XSync(tray.get(), False);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((asked.empty() || asked.back() != 32) && std::chrono::steady_clock::now() < until) {
    icon->pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), 32);
  icon->pump();
  XSync((*app)->get(), False);
  const Visual* visual = DefaultVisual(tray.get(), 0);
  const std::set<unsigned long> colours = coloursOf(tray.get(), requested);
  EXPECT_GE(colours.size(), 3U) << "the tray's white, the mark's red and green";
  EXPECT_TRUE(colours.count(visual->red_mask));
  EXPECT_TRUE(colours.count(visual->green_mask));
  EXPECT_TRUE(colours.count(visual->red_mask | visual->green_mask | visual->blue_mask)) << "the tray shows through";
}

}  // namespace
}  // namespace tavrin::platform::x11
