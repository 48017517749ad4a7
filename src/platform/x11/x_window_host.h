// XWindowHost: one platform window shown as one X window. It sets the window
// type and hints its kind asks for (a normal window; a utility panel that
// never takes the focus; an override-redirect popup placed by its owner; a
// modal dialog transient for its parent, or for the root and so for the
// whole group all the windows share; a window of fixed size is hinted
// min = max at every size it takes, so a window manager lets it grow; a normal
// window a window manager sizes below its minimum is a tiling manager's
// column: it is shown again as a dialog, which tiling managers float, and
// lays out at its minimum meanwhile), keeps a backing picture of the
// window's view tree at the display's scale and sends the X server only the
// part where views changed (XPutImage of the picture's own pixels: Cairo's
// premultiplied ARGB is the TrueColor layout of 24- and 32-bit visuals). Geometry the window manager changes goes back to
// the platform window. The window's opacity goes to the compositor as
// _NET_WM_WINDOW_OPACITY (a fade); a translucent window is shaped to the
// covered part of its picture, so the desktop shows through its corners
// with or without a compositor and a compositor's shadow follows the outline
// (a shadow is asked for or declined with _COMPTON_SHADOW, as the window
// says). Owned by the window server; main thread.
#pragma once

#include <X11/Xlib.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/ui/bitmap.h"
#include "platform/ui/graphics.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "platform/x11/view_event_router.h"
#include "platform/x11/x_display.h"
#include "platform/x11/x_screen_layout.h"

namespace tavrin::platform::x11 {

// `overlay`: a non-activating panel at the status-bar level (the floating
// indicator) under XWayland. A Wayland compositor's X window manager may
// place a managed window where it likes (sway centres it); an
// override-redirect window is drawn where it asks, above the others.
enum class XWindowKind { normal, utilityPanel, popup, modalDialog, overlay };

// Whether the X server is XWayland, which places managed windows as its compositor likes.
enum class XServerKind { plain, xwayland };

// The kind a platform window gets on X11.
XWindowKind xWindowKindOf(const Window& window, XServerKind server = XServerKind::plain);

class XWindowHost {
 public:
  XWindowHost(XDisplay& display, Window& window, XWindowKind kind, ::Window transientFor,
              const XScreenLayout& layout, ViewEventRouter::Hooks hooks);
  ~XWindowHost();
  XWindowHost(const XWindowHost&) = delete;
  XWindowHost& operator=(const XWindowHost&) = delete;

  ::Window id() const { return id_; }
  Window& window() const { return window_; }
  XWindowKind kind() const { return kind_; }
  ViewEventRouter& router() { return router_; }
  bool isMapped() const { return mapped_; }
  // Whether the window may hold the keyboard focus.
  bool takesFocus() const;
  // No window manager places it: it sits where it asks.
  bool unmanaged() const { return kind_ == XWindowKind::popup || kind_ == XWindowKind::overlay; }

  void map();
  void unmap();
  // Asks a managing window manager for the window's states (once it is
  // mapped: a window unmapped and mapped at once may have its state
  // property cleared behind it).
  void askForWindowState();
  // Moves and resizes the X window to the platform frame.
  void place();
  void setLayout(const XScreenLayout& layout);
  // Paints the views that changed (everything after `invalidate`); false
  // when nothing changed.
  bool paintIfNeeded();
  void invalidate() { fullRepaint_ = true; }
  // Copies the backing picture's pixels in the area again (Expose).
  void expose(int x, int y, int width, int height);

  // Window coordinates (y up, points) of an event's window pixel.
  Point baseFromPixels(double x, double y) const;

  // What the X server says happened to the window.
  void mapped(bool isMapped) { mapped_ = isMapped; }
  void configured();
  // The backing picture (tests compare it with a screenshot).
  const Bitmap& backing() const { return backing_; }

 private:
  void create(::Window transientFor);
  void setHints();
  const std::vector<const char*>& windowState() const;
  void setWindowState();
  // WM_NORMAL_HINTS for a window at pixel frame `p`; min = max while fixed.
  void setSizeHints(const Rect& p);
  bool fixedSize() const;
  void resizeBacking();
  void syncTitle();
  // Shows a normal window again typed as a dialog (once).
  void showAsDialog();
  // Pointer input passes through a window that ignores mouse events.
  void syncInputShape();
  void syncOpacity();
  // The bounding shape of a translucent window: the rows of its picture
  // that are at least half covered.
  void shapeToPicture();
  Rect pixelFrame() const;
  Rect dirtyRect();
  void flush(const Rect& pixels);
  // The focused field or text area whose caret or selection is drawn.
  std::optional<TextTarget> caretTarget() const;
  void markCaretChanges();
  void drawCaret(GraphicsContext& context);
  // The focus ring's old and new places when it moved, came or went.
  Rect focusRingChange();

  XDisplay& display_;
  Window& window_;
  XWindowKind kind_;
  XScreenLayout layout_;
  ViewEventRouter router_;
  ::Window id_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  Colormap colormap_ = 0;
  GC gc_ = nullptr;
  Bitmap backing_;
  bool fullRepaint_ = true;
  bool mapped_ = false;
  bool withdrawn_ = true;
  bool inputIgnored_ = false;
  // A window manager sized it below its minimum: it tiles, and the window is a dialog for it.
  bool shownAsDialog_ = false;
  double shownAlpha_ = 1.0;
  bool reshape_ = true;
  int shapedForInvalidation_ = 0;
  // Geometry we asked for lately: their ConfigureNotify events are our own.
  std::deque<Rect> requested_;
  Size hintedSize_;
  std::string shownTitle_;
  std::string drawnAppearance_;
  std::unordered_map<const View*, Rect> drawn_;
  struct CaretState {
    std::weak_ptr<View> field;
    std::size_t caret = 0;
    std::size_t anchor = 0;
    std::string text;
  };
  CaretState caret_;
  Rect drawnFocusRing_;
};

}  // namespace tavrin::platform::x11
