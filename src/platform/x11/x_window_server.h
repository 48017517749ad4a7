// XWindowServer: the platform's windows on an X11 display. Installed as the
// window server, it gives every window that is ordered in an X window of its
// own (XWindowHost) and reads the display's events on the run loop: pointer
// and keys go to the window's ViewEventRouter (keys through the X input
// method, so composed and non-Latin text arrives whole), the window
// manager's close, focus and geometry reach the platform window as its own
// calls would, and what changed is painted before the run loop waits (no
// frame timer: an idle application sleeps); a window a modal dialog blocks
// gets none of them (a press brings the dialog forward). A window ordered in gets its X
// window on the next turn, once the code that made it has finished setting
// it up; the status item's own window never shows (the tray shows the
// item). It keeps the platform's
// screens (monitors, work areas, backing scale) in step with the display,
// raising the screen-parameters notification when they change, and puts
// the pointer's place in Pointer. Its own connection; main thread only.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/run_loop.h"
#include "platform/ui/window_server.h"
#include "platform/x11/x_display.h"
#include "platform/x11/x_screen_layout.h"
#include "platform/x11/x_window_host.h"

namespace tavrin::platform::x11 {

class XWindowServer final : public WindowServer {
 public:
  // Connects to the display and installs itself; fails with what is missing.
  static Result<std::unique_ptr<XWindowServer>> start(const std::string& display);
  ~XWindowServer() override;
  XWindowServer(const XWindowServer&) = delete;
  XWindowServer& operator=(const XWindowServer&) = delete;

  void windowDidOrderFront(Window& window) override;
  void windowDidOrderOut(Window& window) override;
  void windowDidChangeFrame(Window& window) override;
  void windowDidBecomeKey(Window& window) override;
  void windowWillBeDestroyed(Window& window) override;
  // Holds the pointer and keyboard while the window shows.
  void dismissOnPressOutside(Window& window, std::function<void()> dismiss) override;

  // Asks for a kind (and a parent it stays above) before the window's first
  // order-front; alerts ask for a modal dialog.
  void setKind(Window& window, XWindowKind kind, Window* parent);
  // Keys a window reads itself before its views (a menu's arrows); the
  // handler answers whether it took the key. Dropped with the window.
  void setKeyHandler(const Window& window, std::function<bool(const KeyStroke&)> handler);
  // Hears a press (any of the three buttons) that closed a menu or popover
  // by landing outside it, when the button comes up: the X button and the
  // root pixel pressed. Nothing else gets that press or its release.
  void setPressThroughObserver(std::function<void(unsigned button, int rootX, int rootY)> observer) {
    pressedThrough_ = std::move(observer);
  }
  // Who opens pop-up buttons' menus on screen (none: a press does nothing).
  void setPopUpMenuPresenter(std::function<void(PopUpButton&)> presenter) { popUpMenu_ = std::move(presenter); }


  // Handles every event the display has queued, then paints what changed.
  void pump();
  // Events queued, windows drawn and requests sent before the loop waits.
  void settle();
  // Paints what changed in every shown window; how many windows changed.
  int paint();

  XDisplay& display() { return *display_; }
  // Where a compositor without _NET_WORKAREA tells the usable parts of the
  // screen (sway: its bars' exclusive zones left out); asked now and at each
  // `refreshScreens`.
  void setUsableAreaSource(std::function<std::vector<Rect>()> source);
  // Reads the screens again (they or their usable parts may have changed).
  void refreshScreens();
  const XScreenLayout& layout() const { return layout_; }
  // The host of a shown window, or null.
  XWindowHost* hostFor(const Window& window) const;

 private:
  XWindowServer() = default;
  void install();
  // Gives the windows ordered in since the last turn their X windows.
  void showPending();
  void show(Window& window);
  void handle(XEvent& event);
  bool refusedWhileModal(const XEvent& event, XWindowHost& host);
  void handlePointer(XEvent& event, XWindowHost& host);
  void handleKey(XKeyEvent& event, XWindowHost& host);
  void handleFocus(const XFocusChangeEvent& event, XWindowHost& host);
  void focus(XWindowHost& host);
  void applyCursor(XWindowHost& host);
  XWindowHost* hostForX(::Window id) const;
  XIC inputContextFor(XWindowHost& host);
  void dismiss(const Window& window);
  void grabForHolderStillShown(const Window& gone);
  void grabFor(XWindowHost& host);
  bool holderShown() const;
  void pressThrough(const XButtonEvent& press, const Window& holder);
  void releaseThrough();

  std::unique_ptr<XDisplay> display_;
  std::map<const Window*, std::unique_ptr<XWindowHost>> hosts_;
  std::map<const Window*, std::pair<XWindowKind, Window*>> kinds_;
  std::map<::Window, XIC> inputContexts_;
  std::map<::Window, int> shownCursors_;
  std::map<const Window*, std::function<void()>> holders_;
  std::map<const Window*, std::function<bool(const KeyStroke&)>> keyHandlers_;
  std::vector<Window*> pendingShow_;
  std::function<void(PopUpButton&)> popUpMenu_;
  struct PressThrough {
    unsigned button;
    int rootX, rootY;
  };
  std::optional<PressThrough> pressThrough_;
  // The button of a press-through whose release came before the hold began
  // and may still be queued for the holder.
  std::optional<unsigned> releaseAhead_;
  std::function<void(unsigned, int, int)> pressedThrough_;
  XScreenLayout layout_;
  XIM inputMethod_ = nullptr;
  int randrEvent_ = -1;
  XServerKind serverKind_ = XServerKind::plain;
  std::function<std::vector<Rect>()> usableAreas_;
  const Window* pendingFocus_ = nullptr;
  // Set while the X server's own news is applied, so it is not sent back.
  bool applying_ = false;
  // Double clicks.
  Time lastPress_ = 0;
  Point lastPressAt_;
  int clickCount_ = 0;
  SourceHandle source_;
  SourceHandle settle_;
  // Work this server posted does nothing once it is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin::platform::x11
