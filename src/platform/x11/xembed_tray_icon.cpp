/*
 * Keeps one icon in the X11 system tray through the XEmbed docking protocol. The owner of the
 * screen's tray selection is looked up and sent a request to take in a small window, and the icon
 * is blended into that window over the tray's own background. manager_ and window_ carry the
 * state: drawing needs both, and losing the tray clears both until another one announces itself.
 * Events come in through handle, which draws again, reports clicks and follows trays as they end
 * and start.
 */
#include "platform/x11/xembed_tray_icon.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>

namespace tavrin::platform::x11 {

namespace {

constexpr long kRequestDock = 0;
constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1;

// One 8-bit channel placed in a TrueColor visual's mask.
unsigned long channel(std::uint8_t value, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long top = mask >> shift;
  return ((static_cast<unsigned long>(value) * top + 127) / 255) << shift;
}

}  // namespace

XEmbedTrayIcon::XEmbedTrayIcon(XDisplay& display, Hooks hooks) : display_(display), hooks_(std::move(hooks)) {}

// Unlike create, hands back no icon that found no tray; create's icon stays alive and waits for
// one.
Result<std::unique_ptr<XEmbedTrayIcon>> XEmbedTrayIcon::dock(XDisplay& display, Hooks hooks) {
  auto icon = create(display, std::move(hooks));
  if (icon->manager() == 0) return Error{"X11", 0, "no system tray on this screen"};
  return icon;
}

std::unique_ptr<XEmbedTrayIcon> XEmbedTrayIcon::create(XDisplay& display, Hooks hooks) {
  std::unique_ptr<XEmbedTrayIcon> icon(new XEmbedTrayIcon(display, std::move(hooks)));
  Display* dpy = display.get();
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
  icon->selection_ = display.atom(name.c_str());
  // A tray that starts later announces itself to the root window.
  XSelectInput(dpy, display.root(), StructureNotifyMask);
  // The root is watched before this first try, so a tray starting in between is either found here
  // or heard through its announcement.
  if (!icon->hooks_.mayDock || icon->hooks_.mayDock()) icon->requestDock();
  XFlush(dpy);
  return icon;
}

XEmbedTrayIcon::~XEmbedTrayIcon() { dropWindow(); }

// Each dock gets a window of its own: a tray that ends may take the one it
// held down with it, or leave it on the desktop.
void XEmbedTrayIcon::makeWindow() {
  Display* dpy = display_.get();
  window_ = XCreateSimpleWindow(dpy, display_.root(), 0, 0, kSize, kSize, 0, 0, 0);
  // Clearing the window now shows the parent's background, which draw reads back to blend over.
  XSetWindowBackgroundPixmap(dpy, window_, ParentRelative);
  XSelectInput(dpy, window_, ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  // Xlib takes format 32 property data as an array of long, even where long has 64 bits.
  const long info[2] = {kXEmbedVersion, kXEmbedMapped};
  const Atom infoAtom = display_.atom("_XEMBED_INFO");
  XChangeProperty(dpy, window_, infoAtom, infoAtom, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(info),
                  2);
  XClassHint hint{const_cast<char*>("tavrin"), const_cast<char*>("Tavrin")};
  XSetClassHint(dpy, window_, &hint);
  setTitle(title_);
  // Makes the icon source be asked again for the new window.
  sourceSide_ = 0;
}

void XEmbedTrayIcon::dropWindow() {
  if (window_ == 0) return;
  XDestroyWindow(display_.get(), window_);
  XFlush(display_.get());
  window_ = 0;
}

// Title, picture and source are kept, so a later dock can fill its new window from them.
void XEmbedTrayIcon::undock() {
  manager_ = 0;
  dropWindow();
}

// True means a tray was found and asked, not that it has embedded the window. mayDock is not
// consulted here.
bool XEmbedTrayIcon::dockIfTray() {
  if (manager_ != 0) return true;
  return requestDock();
}

::Window XEmbedTrayIcon::findManager() const { return XGetSelectionOwner(display_.get(), selection_); }

bool XEmbedTrayIcon::requestDock() {
  Display* dpy = display_.get();
  XGrabServer(dpy);  // the owner cannot go away between finding it and watching it
  manager_ = findManager();
  // Brings the DestroyNotify by which handle learns that the tray has ended.
  if (manager_ != None) XSelectInput(dpy, manager_, StructureNotifyMask);
  XUngrabServer(dpy);
  if (manager_ == None) {
    manager_ = 0;
    // The ungrab may still sit in Xlib's buffer; until it is sent, other clients stay locked out.
    XFlush(dpy);
    return false;
  }
  if (window_ == 0) makeWindow();
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = manager_;
  message.xclient.message_type = display_.atom("_NET_SYSTEM_TRAY_OPCODE");
  message.xclient.format = 32;
  // The protocol fixes the order: time, opcode, then the window to embed.
  message.xclient.data.l[0] = CurrentTime;
  message.xclient.data.l[1] = kRequestDock;
  message.xclient.data.l[2] = static_cast<long>(window_);
  XSendEvent(dpy, manager_, False, NoEventMask, &message);
  XFlush(dpy);
  return true;
}

void XEmbedTrayIcon::setIcon(int width, int height, std::vector<std::uint8_t> rgba) {
  // Four bytes per pixel, so 22 by 22 needs 1936; anything else leaves the present picture as it
  // was.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4) return;
  source_ = nullptr;
  iconWidth_ = width;
  iconHeight_ = height;
  rgba_ = std::move(rgba);
  draw();
}

void XEmbedTrayIcon::setIconSource(IconSource source) {
  source_ = std::move(source);
  sourceSide_ = 0;
  rgba_.clear();
  draw();
}

// Makes rgba_ ready for a square of this side. A fixed picture is used at its own size whatever
// the side; a source is asked only when the side changed or nothing is held, and an answer of the
// wrong size is not stored.
bool XEmbedTrayIcon::iconFor(int side) {
  if (!source_) return !rgba_.empty();
  if (side <= 0) return false;
  if (side == sourceSide_ && !rgba_.empty()) return true;
  std::vector<std::uint8_t> rgba = source_(side);
  if (rgba.size() != static_cast<std::size_t>(side) * side * 4) return false;
  rgba_ = std::move(rgba);
  iconWidth_ = iconHeight_ = sourceSide_ = side;
  return true;
}

void XEmbedTrayIcon::setTitle(const std::string& title) {
  title_ = title;
  if (window_ == 0) return;
  Display* dpy = display_.get();
  XStoreName(dpy, window_, title.c_str());
  XChangeProperty(dpy, window_, display_.atom("_NET_WM_NAME"), display_.atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XFlush(dpy);
}

// The icon centred in the window, blended over what the tray painted behind it.
void XEmbedTrayIcon::draw() {
  Display* dpy = display_.get();
  if (manager_ == 0 || window_ == 0) return;
  ::Window root = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  if (XGetGeometry(dpy, window_, &root, &x, &y, &width, &height, &border, &depth) == 0) return;
  XClearWindow(dpy, window_);
  // The shorter side counts: a 30 by 24 window asks for 24. Without a picture the window stays
  // cleared.
  if (!iconFor(static_cast<int>(std::min(width, height)))) {
    XFlush(dpy);
    return;
  }
  const Visual* visual = DefaultVisual(dpy, DefaultScreen(dpy));
  // Read after the clear, so the former icon is not in it; otherwise translucent edges would
  // darken or thicken with each redraw.
  XImage* image = visual->c_class == TrueColor
                      ? XGetImage(dpy, window_, 0, 0, width, height, AllPlanes, ZPixmap)
                      : nullptr;
  if (image == nullptr) {
    XFlush(dpy);
    return;
  }
  // A 22 pixel icon in a 24 pixel window starts at 1; a 32 pixel one starts at -4 and its overhang
  // is skipped below.
  const int left = (static_cast<int>(width) - iconWidth_) / 2;
  const int top = (static_cast<int>(height) - iconHeight_) / 2;
  for (int row = 0; row < iconHeight_; ++row) {
    for (int column = 0; column < iconWidth_; ++column) {
      const int px = left + column;
      const int py = top + row;
      if (px < 0 || py < 0 || px >= static_cast<int>(width) || py >= static_cast<int>(height)) continue;
      const std::uint8_t* p = &rgba_[(static_cast<std::size_t>(row) * iconWidth_ + column) * 4];
      if (p[3] == 0) continue;
      const unsigned long behind = XGetPixel(image, px, py);
      const auto mix = [&](std::uint8_t value, unsigned long mask) {
        const int shift = std::countr_zero(mask);
        const unsigned long top8 = mask >> shift;
        // Widens the background channel to 8 bits before blending: 16 of 31 gives (16 * 255 + 15)
        // / 31 = 132. Colour 200 at alpha 128 over that gives 166.
        const unsigned long back = top8 == 0 ? 0 : (((behind & mask) >> shift) * 255 + top8 / 2) / top8;
        const unsigned long blended = (value * p[3] + back * (255 - p[3]) + 127) / 255;
        return channel(static_cast<std::uint8_t>(blended), mask);
      };
      XPutPixel(image, px, py, mix(p[0], visual->red_mask) | mix(p[1], visual->green_mask) | mix(p[2], visual->blue_mask));
    }
  }
  GC gc = XCreateGC(dpy, window_, 0, nullptr);
  XPutImage(dpy, window_, gc, image, 0, 0, 0, 0, width, height);
  XFreeGC(dpy, gc);
  XDestroyImage(image);
  XFlush(dpy);
}

XEmbedTrayIcon::RootFrame XEmbedTrayIcon::rootFrame() const {
  Display* dpy = display_.get();
  if (window_ == 0) return {};
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(dpy, window_, &attributes)) return {};
  int x = 0, y = 0;
  ::Window child = 0;
  // The window's own x and y are relative to its parent, so the origin is translated to root
  // pixels.
  if (!XTranslateCoordinates(dpy, window_, display_.root(), 0, 0, &x, &y, &child)) return {};
  return {x, y, attributes.width, attributes.height};
}

// True means the event was this icon's.
bool XEmbedTrayIcon::handle(const XEvent& event) {
  switch (event.type) {
    case Expose:
      if (event.xexpose.window != window_) return false;
      // Only the last of a run of exposures draws.
      if (event.xexpose.count == 0) draw();
      return true;
    case ConfigureNotify:
      if (event.xconfigure.window != window_) return false;
      draw();
      return true;
    case ButtonPress:
      // Claimed without action; the click is reported on release.
      return event.xbutton.window == window_;
    case ButtonRelease:
      if (event.xbutton.window != window_) return false;
      if (hooks_.clicked) hooks_.clicked(event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root);
      return true;
    case DestroyNotify:
      if (manager_ == 0 || event.xdestroywindow.window != manager_) return false;
      // The tray is gone: the icon must not stay on the desktop on its own.
      undock();
      // Called after undock, so the hook already finds the icon without a tray.
      if (hooks_.trayGone) hooks_.trayGone();
      return true;
    case ClientMessage:
      if (event.xclient.message_type != display_.atom("MANAGER") ||
          static_cast<Atom>(event.xclient.data.l[1]) != selection_) {
        return false;
      }
      // The tray we are in announcing itself again needs nothing.
      if (manager_ != 0 && static_cast<::Window>(event.xclient.data.l[2]) == manager_) return true;
      if (hooks_.mayDock && !hooks_.mayDock()) return true;
      // Only docking after an announcement calls this hook; other callers learn from the return
      // value.
      if (requestDock() && hooks_.docked) hooks_.docked();
      return true;
    default:
      return false;
  }
}

// Never waits, and takes every queued event, including those handle declines.
void XEmbedTrayIcon::pump() {
  Display* dpy = display_.get();
  while (XPending(dpy) > 0) {
    XEvent event;
    XNextEvent(dpy, &event);
    handle(event);
  }
}

}  // namespace tavrin::platform::x11
