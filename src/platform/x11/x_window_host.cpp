#include "platform/x11/x_window_host.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/graphics.h"
#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_layout.h"

namespace tavrin::platform::x11 {

namespace {

constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask |
                            StructureNotifyMask | FocusChangeMask;

void setAtoms(XDisplay& d, ::Window w, const char* property, const std::vector<const char*>& names) {
  std::vector<Atom> atoms;
  for (const char* n : names) atoms.push_back(d.atom(n));
  XChangeProperty(d.get(), w, d.atom(property), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
}

// The smallest pixel rectangle holding a rectangle of points (y down).
Rect outward(double x, double y, double w, double h, double scale) {
  double x0 = std::floor(x * scale), y0 = std::floor(y * scale);
  double x1 = std::ceil((x + w) * scale), y1 = std::ceil((y + h) * scale);
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

XWindowKind xWindowKindOf(const Window& window, XServerKind server) {
  if (window.level() >= WindowLevel::popUpMenu) return XWindowKind::popup;
  const auto* panel = dynamic_cast<const Panel*>(&window);
  const bool nonactivating = panel && panel->isNonactivating();
  if (nonactivating && server == XServerKind::xwayland && window.level() >= WindowLevel::statusBar) {
    return XWindowKind::overlay;
  }
  if (nonactivating) return XWindowKind::utilityPanel;
  return XWindowKind::normal;
}

XWindowHost::XWindowHost(XDisplay& display, Window& window, XWindowKind kind, ::Window transientFor,
                         const XScreenLayout& layout, ViewEventRouter::Hooks hooks)
    : display_(display), window_(window), kind_(kind), layout_(layout), router_(window, std::move(hooks)) {
  create(transientFor);
}

XWindowHost::~XWindowHost() {
  if (gc_) XFreeGC(display_.get(), gc_);
  XDestroyWindow(display_.get(), id_);
  if (colormap_) XFreeColormap(display_.get(), colormap_);
  XFlush(display_.get());
}

bool XWindowHost::takesFocus() const {
  return (kind_ == XWindowKind::normal || kind_ == XWindowKind::modalDialog) && window_.canBecomeKeyWindow();
}

Rect XWindowHost::pixelFrame() const {
  const Rect& f = window_.frame();
  Point topLeft = layout_.toRoot(Point{f.minX(), f.maxY()});
  return Rect(std::round(topLeft.x), std::round(topLeft.y), std::max(1.0, std::round(f.width() * layout_.scale)),
              std::max(1.0, std::round(f.height() * layout_.scale)));
}

void XWindowHost::create(::Window transientFor) {
  Display* d = display_.get();
  const int screen = DefaultScreen(d);
  XSetWindowAttributes attributes{};
  unsigned long mask = CWEventMask | CWBackPixmap | CWBorderPixel | CWOverrideRedirect;
  attributes.event_mask = kEventMask;
  attributes.background_pixmap = None;
  attributes.border_pixel = 0;
  attributes.override_redirect = unmanaged() ? True : False;
  visual_ = DefaultVisual(d, screen);
  depth_ = DefaultDepth(d, screen);
  XVisualInfo info{};
  // Translucent windows (the indicator's rounded pill) need an alpha channel.
  if (!window_.isOpaque && XMatchVisualInfo(d, screen, 32, TrueColor, &info)) {
    visual_ = info.visual;
    depth_ = 32;
    colormap_ = XCreateColormap(d, display_.root(), visual_, AllocNone);
    attributes.colormap = colormap_;
    mask |= CWColormap;
  }
  const Rect p = pixelFrame();
  id_ = XCreateWindow(d, display_.root(), int(p.minX()), int(p.minY()), unsigned(p.width()), unsigned(p.height()), 0,
                      depth_, InputOutput, visual_, mask, &attributes);
  gc_ = XCreateGC(d, id_, 0, nullptr);
  setHints();
  if (transientFor) {
    XSetTransientForHint(d, id_, transientFor);
  } else if (kind_ == XWindowKind::modalDialog) {
    // Transient for the root: modal for the whole window group, the application.
    XSetTransientForHint(d, id_, display_.root());
  }
  resizeBacking();
}

void XWindowHost::setHints() {
  Display* d = display_.get();
  XClassHint klass{const_cast<char*>("tavrin"), const_cast<char*>("Tavrin")};
  XSetClassHint(d, id_, &klass);
  Atom protocols[] = {display_.atom("WM_DELETE_WINDOW")};
  XSetWMProtocols(d, id_, protocols, 1);
  XWMHints wm{};
  wm.flags = InputHint | StateHint | WindowGroupHint;
  wm.input = takesFocus() ? True : False;
  wm.initial_state = NormalState;
  // Every window of the application in one group, which a dialog without a parent blocks.
  wm.window_group = display_.window();
  XSetWMHints(d, id_, &wm);
  setSizeHints(pixelFrame());
  switch (kind_) {
    case XWindowKind::normal:
      setAtoms(display_, id_, "_NET_WM_WINDOW_TYPE",
               {shownAsDialog_ ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_NORMAL"});
      break;
    case XWindowKind::utilityPanel:
      // Never in the taskbar or pager: the indicator, the quick controls; a
      // window manager without notifications falls back to a utility window.
      setAtoms(display_, id_, "_NET_WM_WINDOW_TYPE",
               {"_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_UTILITY"});
      setWindowState();
      break;
    case XWindowKind::popup: setAtoms(display_, id_, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_POPUP_MENU"}); break;
    case XWindowKind::overlay:
      setAtoms(display_, id_, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NOTIFICATION"});
      break;
    case XWindowKind::modalDialog: {
      setAtoms(display_, id_, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"});
      setWindowState();
      // Motif hints: functions move and close, decorations border and title (no minimise or maximise).
      long motif[5] = {1 | 2, 4 | 32, 2 | 8, 0, 0};
      XChangeProperty(d, id_, display_.atom("_MOTIF_WM_HINTS"), display_.atom("_MOTIF_WM_HINTS"), 32,
                      PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
      break;
    }
  }
  if ((window_.styleMask() & WindowStyle::titled) == 0) {
    // Motif hints: decorations only, none of them.
    long motif[5] = {2, 0, 0, 0, 0};
    XChangeProperty(d, id_, display_.atom("_MOTIF_WM_HINTS"), display_.atom("_MOTIF_WM_HINTS"), 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);
  }
  long shadow = window_.hasShadow ? 1 : 0;
  XChangeProperty(d, id_, display_.atom("_COMPTON_SHADOW"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&shadow), 1);
  long pid = long(::getpid());
  XChangeProperty(d, id_, display_.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  syncTitle();
}

bool XWindowHost::fixedSize() const { return (window_.styleMask() & WindowStyle::resizable) == 0; }

void XWindowHost::setSizeHints(const Rect& p) {
  XSizeHints size{};
  size.flags = PPosition | USPosition | PSize | PMinSize;
  size.x = int(p.minX());
  size.y = int(p.minY());
  size.width = int(p.width());
  size.height = int(p.height());
  size.min_width = std::max(1, int(std::round(window_.minSize().width * layout_.scale)));
  size.min_height = std::max(1, int(std::round(window_.minSize().height * layout_.scale)));
  if (fixedSize()) {
    // A fixed size: the window manager offers no resizing (and so no maximising).
    size.flags |= PMaxSize;
    size.min_width = size.max_width = size.width;
    size.min_height = size.max_height = size.height;
  }
  XSetWMNormalHints(display_.get(), id_, &size);
  hintedSize_ = p.size;
}

void XWindowHost::syncTitle() {
  // A window without a title of its own (alerts) is named after the application, never "Untitled".
  const std::string title = window_.title().empty() ? std::string("Tavrin") : window_.title();
  if (title == shownTitle_ && !title.empty()) return;
  shownTitle_ = title;
  Display* d = display_.get();
  XStoreName(d, id_, title.c_str());
  XChangeProperty(d, id_, display_.atom("_NET_WM_NAME"), display_.atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
}

const std::vector<const char*>& XWindowHost::windowState() const {
  static const std::vector<const char*> none;
  static const std::vector<const char*> utility{"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                                                "_NET_WM_STATE_SKIP_PAGER"};
  static const std::vector<const char*> modal{"_NET_WM_STATE_MODAL"};
  switch (kind_) {
    case XWindowKind::utilityPanel: return utility;
    case XWindowKind::modalDialog: return modal;
    default: return none;
  }
}

void XWindowHost::setWindowState() {
  if (!windowState().empty()) setAtoms(display_, id_, "_NET_WM_STATE", windowState());
}

void XWindowHost::askForWindowState() {
  // A managed window's state is the window manager's: it is asked, two
  // states a message (_NET_WM_STATE_ADD, first, second, source application).
  const std::vector<const char*>& states = windowState();
  for (size_t i = 0; i < states.size(); i += 2) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id_;
    event.xclient.message_type = display_.atom("_NET_WM_STATE");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;
    event.xclient.data.l[1] = long(display_.atom(states[i]));
    event.xclient.data.l[2] = i + 1 < states.size() ? long(display_.atom(states[i + 1])) : 0;
    event.xclient.data.l[3] = 1;
    XSendEvent(display_.get(), display_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }
  XFlush(display_.get());
}

void XWindowHost::map() {
  syncTitle();
  place();
  // The window manager clears _NET_WM_STATE when it lets a window go; a
  // withdrawn window names its state again before it is mapped.
  if (withdrawn_) setWindowState();
  withdrawn_ = false;
  XMapRaised(display_.get(), id_);
  XFlush(display_.get());
}

void XWindowHost::unmap() {
  withdrawn_ = true;
  XUnmapWindow(display_.get(), id_);
  XFlush(display_.get());
}

void XWindowHost::place() {
  const Rect p = pixelFrame();
  // A window manager holds a fixed-size window to the size it was hinted at
  // (openbox keeps the pill at its first width): a new size is hinted first.
  if (fixedSize() && !(p.size == hintedSize_)) setSizeHints(p);
  requested_.push_back(p);
  if (requested_.size() > 16) requested_.pop_front();
  XMoveResizeWindow(display_.get(), id_, int(p.minX()), int(p.minY()), unsigned(p.width()), unsigned(p.height()));
  if (p.width() != backing_.pixelWidth() || p.height() != backing_.pixelHeight()) resizeBacking();
}

void XWindowHost::setLayout(const XScreenLayout& layout) {
  const bool rescaled = layout.scale != layout_.scale;
  layout_ = layout;
  if (rescaled) setHints();
  place();
  invalidate();
}

void XWindowHost::resizeBacking() {
  const Rect p = pixelFrame();
  backing_ = Bitmap(int(p.width()), int(p.height()), layout_.scale);
  drawn_.clear();
  fullRepaint_ = true;
  reshape_ = true;
}

void XWindowHost::configured() {
  Display* d = display_.get();
  ::Window root = 0, child = 0;
  int x = 0, y = 0, rootX = 0, rootY = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(d, id_, &root, &x, &y, &width, &height, &border, &depth)) return;
  if (!XTranslateCoordinates(d, id_, display_.root(), 0, 0, &rootX, &rootY, &child)) return;
  const Rect actual(rootX, rootY, width, height);
  // Our own requests landing (a drag sends many) say nothing new; nor do a
  // popup's, which no window manager touches.
  if (unmanaged() || actual == pixelFrame()) return;
  if (std::find(requested_.begin(), requested_.end(), actual) != requested_.end()) return;
  // Only we size a fixed-size window: another size is a late answer to an
  // older request (a resize animation outruns the window manager), and the
  // newest request is still on its way.
  if (fixedSize() && !(actual.size == pixelFrame().size)) return;
  const double s = layout_.scale;
  const Size minimum = window_.minSize();
  const bool belowMinimum = width / s < minimum.width - 0.5 || height / s < minimum.height - 0.5;
  if (belowMinimum && kind_ == XWindowKind::normal && !shownAsDialog_) {
    showAsDialog();
    return;
  }
  // Laid out at its minimum at least: a window cut off at the edge reads
  // better than one whose labels wrap a letter to a line.
  Point topLeft = layout_.toGlobal(rootX, rootY);
  const double w = std::max(width / s, minimum.width), h = std::max(height / s, minimum.height);
  Rect frame(topLeft.x, topLeft.y - h, w, h);
  window_.setFrame(frame);
  const Rect drawn = pixelFrame();
  if (int(drawn.width()) != backing_.pixelWidth() || int(drawn.height()) != backing_.pixelHeight()) resizeBacking();
}

void XWindowHost::showAsDialog() {
  // Only a tiling window manager sizes a window below the minimum it was
  // hinted; tiling managers (sway, i3) float dialogs at the size they ask for.
  shownAsDialog_ = true;
  setAtoms(display_, id_, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"});
  // A window's type counts when it is mapped.
  XUnmapWindow(display_.get(), id_);
  map();
}

Point XWindowHost::baseFromPixels(double x, double y) const {
  return Point{x / layout_.scale, window_.frame().height() - y / layout_.scale};
}

Rect XWindowHost::dirtyRect() {
  std::unordered_map<const View*, Rect> now;
  Rect dirty;
  const Rect whole(0, 0, window_.frame().width(), window_.frame().height());
  auto add = [&dirty](const Rect& r) { dirty = dirty.unionWith(r); };
  std::function<void(View&)> walk = [&](View& v) {
    if (v.isHidden()) return;
    Rect r = v.convertRectTo(v.bounds(), nullptr).intersection(whole);
    now[&v] = r;
    auto it = drawn_.find(&v);
    if (v.needsDisplay() || it == drawn_.end() || !(it->second == r)) {
      add(r);
      if (it != drawn_.end()) add(it->second);
    }
    for (const ViewPtr& child : v.subviews()) {
      if (child) walk(*child);
    }
  };
  walk(*window_.frameView());
  // Views that went away or were hidden leave their old place to repaint.
  for (const auto& [view, r] : drawn_) {
    if (!now.count(view)) add(r);
  }
  drawn_ = std::move(now);
  return dirty;
}

void XWindowHost::syncInputShape() {
  if (window_.ignoresMouseEvents == inputIgnored_) return;
  inputIgnored_ = window_.ignoresMouseEvents;
  Display* d = display_.get();
  XserverRegion region = inputIgnored_ ? XFixesCreateRegion(d, nullptr, 0) : None;
  XFixesSetWindowShapeRegion(d, id_, ShapeInput, 0, 0, region);
  if (region) XFixesDestroyRegion(d, region);
}

void XWindowHost::syncOpacity() {
  const double alpha = window_.alphaValue();
  if (alpha == shownAlpha_) return;
  shownAlpha_ = alpha;
  Display* d = display_.get();
  const Atom opacity = display_.atom("_NET_WM_WINDOW_OPACITY");
  if (alpha >= 1.0) {
    XDeleteProperty(d, id_, opacity);
  } else {
    unsigned long value = static_cast<unsigned long>(std::round(alpha * 0xFFFFFFFFu));
    XChangeProperty(d, id_, opacity, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
  }
  XFlush(d);
}

void XWindowHost::shapeToPicture() {
  reshape_ = false;
  shapedForInvalidation_ = window_.shadowInvalidations();
  cairo_surface_t* surface = backing_.surface();
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<XRectangle> spans;
  for (int y = 0; y < backing_.pixelHeight(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
    int start = -1;
    for (int x = 0; x <= backing_.pixelWidth(); ++x) {
      const bool covered = x < backing_.pixelWidth() && (row[x] >> 24) >= 0x80;
      if (covered && start < 0) start = x;
      if (!covered && start >= 0) {
        spans.push_back(XRectangle{short(start), short(y), static_cast<unsigned short>(x - start), 1});
        start = -1;
      }
    }
  }
  Display* d = display_.get();
  XserverRegion region = XFixesCreateRegion(d, spans.data(), int(spans.size()));
  XFixesSetWindowShapeRegion(d, id_, ShapeBounding, 0, 0, region);
  XFixesDestroyRegion(d, region);
}

bool XWindowHost::paintIfNeeded() {
  syncTitle();
  syncInputShape();
  syncOpacity();
  // Light or dark changed (the desktop's preference): everything again.
  const Appearance appearance = window_.effectiveAppearance();
  if (appearance.name() != drawnAppearance_) {
    drawnAppearance_ = appearance.name();
    fullRepaint_ = true;
  }
  window_.layoutIfNeeded();
  markCaretChanges();
  const Rect p = pixelFrame();
  if (p.width() != backing_.pixelWidth() || p.height() != backing_.pixelHeight()) resizeBacking();
  Rect dirty = dirtyRect().unionWith(focusRingChange());
  const double height = window_.frame().height();
  Rect pixels;
  if (fullRepaint_) {
    pixels = Rect(0, 0, backing_.pixelWidth(), backing_.pixelHeight());
  } else {
    if (dirty.isEmpty()) return false;
    // Window coordinates are y up; the picture's rows run down.
    pixels = outward(dirty.minX(), height - dirty.maxY(), dirty.width(), dirty.height(), layout_.scale)
                 .intersection(Rect(0, 0, backing_.pixelWidth(), backing_.pixelHeight()));
    if (pixels.isEmpty()) return false;
  }
  fullRepaint_ = false;
  {
    GraphicsContext context(backing_, appearance);
    cairo_t* cr = context.cairo();
    const double s = layout_.scale;
    cairo_rectangle(cr, pixels.minX() / s, pixels.minY() / s, pixels.width() / s, pixels.height() / s);
    cairo_clip(cr);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    drawViewHierarchy(*window_.frameView(), context);
    drawCaret(context);
  }
  const bool outlineAsked = window_.shadowInvalidations() != shapedForInvalidation_;
  if (!window_.isOpaque && (reshape_ || outlineAsked)) shapeToPicture();
  flush(pixels);
  return true;
}

Rect XWindowHost::focusRingChange() {
  const Rect now = focusRingRect(window_);
  if (now == drawnFocusRing_) return Rect();
  const Rect changed = drawnFocusRing_.unionWith(now);
  drawnFocusRing_ = now;
  return changed;
}

std::optional<TextTarget> XWindowHost::caretTarget() const {
  const FieldEditor& editor = const_cast<ViewEventRouter&>(router_).fieldEditor();
  View* view = editor.view();
  if (!view || view != window_.firstResponder() || !window_.isKeyWindow()) return std::nullopt;
  // A field taken out of the window (a page switched away) keeps the
  // responder, but its place is no longer in this window.
  if (view->window() != &window_ || view->isHiddenOrHasHiddenAncestor()) return std::nullopt;
  auto target = editor.target();
  // A caret only where typing goes; a selection wherever one is made.
  if (!target || (!target->isEditable() && !editor.hasSelection())) return std::nullopt;
  return target;
}

void XWindowHost::markCaretChanges() {
  // A text area or field made first responder in code shows its caret at once, not at the first key.
  View* responder = window_.firstResponder();
  if (responder && router_.fieldEditor().view() != responder && TextTarget::of(responder)) {
    router_.fieldEditor().begin(responder);
  }
  auto target = caretTarget();
  View* view = target ? &target->view() : nullptr;
  const FieldEditor& editor = router_.fieldEditor();
  const std::string text = target ? target->text() : std::string();
  auto old = caret_.field.lock();
  const bool same = old.get() == view &&
                    (!view || (caret_.caret == editor.caret() && caret_.anchor == editor.anchor() && caret_.text == text));
  if (same) return;
  // The caret is drawn over the views: the area of the old and the new one is painted again.
  if (old) old->setNeedsDisplay();
  if (view) view->setNeedsDisplay();
  if (!old || !view || old.get() != view) {
    if (auto* scroll = view ? view->enclosingScrollView() : nullptr) scroll->setNeedsDisplay();
  }
  caret_ = {view ? view->weak_from_this() : std::weak_ptr<View>(), editor.caret(), editor.anchor(), text};
}

void XWindowHost::drawCaret(GraphicsContext& context) {
  auto target = caretTarget();
  if (!target) return;
  const FieldEditor& editor = router_.fieldEditor();
  const double height = window_.frame().height();
  // Window coordinates are y up; the picture's rows run down.
  auto down = [height](const Rect& r) { return Rect(r.minX(), height - r.maxY(), r.width(), r.height()); };
  context.save();
  context.clipToRect(down(target->visibleRect()));
  if (editor.hasSelection()) {
    context.setAlpha(0.3);
    for (const Rect& r : target->rangeRects(editor.selectionStart(), editor.selectionEnd())) {
      context.fillRect(down(Rect(r.minX(), r.minY(), std::max(r.width(), 1.0), r.height())), ControlPalette::accent());
    }
  } else {
    const Rect caret = target->caretRect(editor.caret());
    context.fillRect(down(Rect(std::round(caret.minX()), caret.minY(), 1, caret.height())), ControlPalette::label());
  }
  context.restore();
}

void XWindowHost::flush(const Rect& pixels) {
  if (!mapped_ || backing_.isEmpty()) return;
  cairo_surface_t* surface = backing_.surface();
  cairo_surface_flush(surface);
  Display* d = display_.get();
  XImage* image = XCreateImage(d, visual_, unsigned(depth_), ZPixmap, 0,
                               reinterpret_cast<char*>(cairo_image_surface_get_data(surface)),
                               unsigned(backing_.pixelWidth()), unsigned(backing_.pixelHeight()), 32,
                               cairo_image_surface_get_stride(surface));
  if (!image) return;
  // The pixels are 32-bit words in this machine's order; Xlib swaps for a server that differs.
  const std::uint32_t one = 1;
  image->byte_order = *reinterpret_cast<const unsigned char*>(&one) == 1 ? LSBFirst : MSBFirst;
  const int x = int(pixels.minX()), y = int(pixels.minY());
  XPutImage(d, id_, gc_, image, x, y, x, y, unsigned(pixels.width()), unsigned(pixels.height()));
  image->data = nullptr;  // the picture's own memory
  XDestroyImage(image);
  XFlush(d);
}

void XWindowHost::expose(int x, int y, int width, int height) {
  if (fullRepaint_) return;  // the next paint sends everything
  flush(Rect(x, y, width, height));
}

}  // namespace tavrin::platform::x11
