// XEmbedTrayIcon: the status item in the X system tray, for desktops whose
// tray has no StatusNotifierItem watcher. A small window of our own asks the
// owner of the screen's "_NET_SYSTEM_TRAY_S<n>" selection to dock it (the
// system-tray protocol over XEmbed), shows the icon it is given (pixels with
// less than half cover are left to the tray's background) and the title as
// its name, and reports clicks when the button is released (so a menu the
// click opens can hold the pointer). When the tray goes away the icon waits for
// the next tray manager and docks again, in a window of its own each time.
// Main thread only; the display is borrowed and its events are handed in.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/x11/x_display.h"

namespace tavrin::platform::x11 {

class XEmbedTrayIcon {
 public:
  struct Hooks {
    // The X button number (1 left, 3 right) and the root pixel released at.
    std::function<void(unsigned button, int rootX, int rootY)> clicked;
    // Asked before docking (at creation, into a tray that appeared); none: always dock.
    std::function<bool()> mayDock;
    // Called after a dock request went to a tray that appeared later.
    std::function<void()> docked;
    // The tray the icon was in went away.
    std::function<void()> trayGone;
  };
  // Straight (not premultiplied) RGBA of a square icon `side` pixels wide.
  using IconSource = std::function<std::vector<std::uint8_t>(int side)>;
  static constexpr int kSize = 22;

  // Docks into the tray of the display's default screen; fails when there is none.
  static Result<std::unique_ptr<XEmbedTrayIcon>> dock(XDisplay& display, Hooks hooks);
  // As dock, but without a tray the icon waits for one instead of failing.
  static std::unique_ptr<XEmbedTrayIcon> create(XDisplay& display, Hooks hooks);
  ~XEmbedTrayIcon();
  XEmbedTrayIcon(const XEmbedTrayIcon&) = delete;
  XEmbedTrayIcon& operator=(const XEmbedTrayIcon&) = delete;

  // Straight (not premultiplied) RGBA, `width` x `height` pixels.
  void setIcon(int width, int height, std::vector<std::uint8_t> rgba);
  // Draws the icon at whatever size the tray gives the window.
  void setIconSource(IconSource source);
  void setTitle(const std::string& title);
  // Docks into the tray there is now (none: false); true at once when docked.
  bool dockIfTray();
  // Leaves the tray (another shows the item): the icon's window goes.
  void undock();
  // Handles one event of the display; true when it concerned the icon.
  bool handle(const XEvent& event);
  // Handles every event the display has queued.
  void pump();

  // The icon's window while docked (0 otherwise).
  ::Window window() const { return window_; }
  // Where the icon shows, in root pixels (all zero when it cannot be read).
  struct RootFrame {
    int x = 0, y = 0, width = 0, height = 0;
  };
  RootFrame rootFrame() const;
  // The tray manager docked into (0 while waiting for one).
  ::Window manager() const { return manager_; }

 private:
  XEmbedTrayIcon(XDisplay& display, Hooks hooks);
  ::Window findManager() const;
  bool requestDock();
  void makeWindow();
  void dropWindow();
  void draw();
  // The icon's pixels for a window `side` pixels square (scaled from the source when there is one).
  bool iconFor(int side);

  XDisplay& display_;
  Hooks hooks_;
  Atom selection_ = 0;
  ::Window window_ = 0;
  ::Window manager_ = 0;
  int iconWidth_ = 0;
  int iconHeight_ = 0;
  std::vector<std::uint8_t> rgba_;
  std::string title_ = "Tavrin";
  IconSource source_;
  int sourceSide_ = 0;
};

}  // namespace tavrin::platform::x11
