#include "platform/x11/x_window_server.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "platform/ui/cursor.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_item.h"

namespace tavrin::platform::x11 {

namespace {

constexpr double kWheelStep = 40;  // points per wheel notch
constexpr Time kDoubleClickMs = 400;

unsigned modifiersOf(unsigned state) {
  unsigned m = 0;
  if (state & ShiftMask) m |= KeyModifier::shift;
  if (state & ControlMask) m |= KeyModifier::command;
  if (state & Mod1Mask) m |= KeyModifier::option;
  return m;
}

std::string utf8(std::uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

// The text of a key symbol when no input method runs (Latin-1 and the
// Unicode key symbols).
std::string textOfKeySym(KeySym sym) {
  if (sym >= 0x20 && sym <= 0x7E) return std::string(1, char(sym));
  if (sym >= 0xA0 && sym <= 0xFF) return utf8(std::uint32_t(sym));
  if (sym >= 0x1000100 && sym <= 0x110FFFF) return utf8(std::uint32_t(sym - 0x1000000));
  return {};
}

KeyName nameOf(KeySym sym, unsigned state) {
  switch (sym) {
    case XK_Tab: return (state & ShiftMask) ? KeyName::backTab : KeyName::tab;
    case XK_ISO_Left_Tab: return KeyName::backTab;
    case XK_Return:
    case XK_KP_Enter: return KeyName::enter;
    case XK_Escape: return KeyName::escape;
    case XK_BackSpace: return KeyName::backspace;
    case XK_Delete:
    case XK_KP_Delete: return KeyName::deleteForward;
    case XK_Left:
    case XK_KP_Left: return KeyName::left;
    case XK_Right:
    case XK_KP_Right: return KeyName::right;
    case XK_Up:
    case XK_KP_Up: return KeyName::up;
    case XK_Down:
    case XK_KP_Down: return KeyName::down;
    case XK_Home:
    case XK_KP_Home: return KeyName::home;
    case XK_End:
    case XK_KP_End: return KeyName::end;
    case XK_space: return KeyName::space;
    default: return KeyName::other;
  }
}

unsigned fontCursorFor(PointerShape shape) {
  switch (shape) {
    case PointerShape::pointingHand: return XC_hand2;
    case PointerShape::openHand:
    case PointerShape::closedHand: return XC_fleur;
    case PointerShape::iBeam: return XC_xterm;
    case PointerShape::arrow: break;
  }
  return XC_left_ptr;
}

// XWayland says so with an extension of its own (from version 23.1); before
// that, by the names of its outputs ("XWAYLAND0", ...).
XServerKind serverKindOf(Display* d, ::Window root) {
  int opcode = 0, firstEvent = 0, firstError = 0;
  if (XQueryExtension(d, "XWAYLAND", &opcode, &firstEvent, &firstError)) return XServerKind::xwayland;
  int randrEvent = 0, randrError = 0;
  if (!XRRQueryExtension(d, &randrEvent, &randrError)) return XServerKind::plain;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, root);
  if (!resources) return XServerKind::plain;
  bool named = false;
  for (int i = 0; i < resources->noutput && !named; ++i) {
    XRROutputInfo* output = XRRGetOutputInfo(d, resources, resources->outputs[i]);
    if (!output) continue;
    named = std::string_view(output->name, std::size_t(output->nameLen)).starts_with("XWAYLAND");
    XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(resources);
  return named ? XServerKind::xwayland : XServerKind::plain;
}

}  // namespace

Result<std::unique_ptr<XWindowServer>> XWindowServer::start(const std::string& display) {
  // Typed text comes from the input method in UTF-8 only under a UTF-8 locale.
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  XSetLocaleModifiers("");
  auto opened = XDisplay::open(display);
  if (!opened) return opened.error();
  std::unique_ptr<XWindowServer> server(new XWindowServer());
  server->display_ = std::move(*opened);
  server->install();
  return server;
}

void XWindowServer::install() {
  Display* d = display_->get();
  int errorBase = 0;
  if (XRRQueryExtension(d, &randrEvent_, &errorBase)) {
    XRRSelectInput(d, display_->root(),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask | RRResourceChangeNotifyMask);
  } else {
    randrEvent_ = -1;
  }
  XSelectInput(d, display_->root(), PropertyChangeMask);
  // Under XWayland the compositor places managed windows as it likes.
  serverKind_ = serverKindOf(d, display_->root());
  // Input shapes (windows that let clicks through) need the version said once.
  int fixesEvent = 0, fixesError = 0;
  if (XFixesQueryExtension(d, &fixesEvent, &fixesError)) {
    int major = 5, minor = 0;
    XFixesQueryVersion(d, &major, &minor);
  }
  if (XSupportsLocale()) inputMethod_ = XOpenIM(d, nullptr, nullptr, nullptr);
  layout_ = XScreenLayout::read(*display_);
  Screen::setScreens(layout_.screens);
  WindowServer::install(this);
  RunLoop& loop = RunLoop::main();
  // A modal loop a click opens is nested inside pump() and still hears the display.
  source_ = loop.addReadSource(display_->fd(), [this] { pump(); }, SourceNesting::alsoInsideItself);
  // Views mark themselves for display without telling anyone: before the
  // loop sleeps it looks once, so an idle application is never woken to look.
  settle_ = loop.addBeforeWaitObserver([this] { settle(); });
}

XWindowServer::~XWindowServer() {
  if (WindowServer::installed() == this) WindowServer::install(nullptr);
  source_.cancel();
  settle_.cancel();
  for (auto& [id, ic] : inputContexts_) XDestroyIC(ic);
  hosts_.clear();
  if (inputMethod_) XCloseIM(inputMethod_);
}

XWindowHost* XWindowServer::hostFor(const Window& window) const {
  auto it = hosts_.find(&window);
  return it == hosts_.end() ? nullptr : it->second.get();
}

XWindowHost* XWindowServer::hostForX(::Window id) const {
  for (const auto& [window, host] : hosts_) {
    if (host->id() == id) return host.get();
  }
  return nullptr;
}

void XWindowServer::setKind(Window& window, XWindowKind kind, Window* parent) { kinds_[&window] = {kind, parent}; }

void XWindowServer::windowDidOrderFront(Window& window) {
  if (XWindowHost* host = hostFor(window)) {
    host->map();
    return;
  }
  if (std::find(pendingShow_.begin(), pendingShow_.end(), &window) == pendingShow_.end()) {
    pendingShow_.push_back(&window);
  }
}

void XWindowServer::showPending() {
  std::vector<Window*> pending = std::exchange(pendingShow_, {});
  const auto& items = StatusBar::system().items();
  for (Window* window : pending) {
    if (!window->isVisible()) continue;
    const bool statusItem = std::any_of(items.begin(), items.end(), [window](const auto& item) {
      return item && item->window() == window;
    });
    if (!statusItem) show(*window);
  }
}

void XWindowServer::show(Window& window) {
  XWindowKind kind = xWindowKindOf(window, serverKind_);
  Window* parent = nullptr;
  if (auto it = kinds_.find(&window); it != kinds_.end()) std::tie(kind, parent) = it->second;
  XWindowHost* parentHost = parent ? hostFor(*parent) : nullptr;
  ViewEventRouter::Hooks hooks;
  hooks.popUpMenu = [this](PopUpButton& button) {
    if (popUpMenu_) popUpMenu_(button);
  };
  const Window* shown = &window;
  hooks.cancel = [this, shown] { dismiss(*shown); };
  hooks.pressedOutside = hooks.cancel;
  auto made = std::make_unique<XWindowHost>(*display_, window, kind, parentHost ? parentHost->id() : 0, layout_,
                                            std::move(hooks));
  XWindowHost* host = made.get();
  hosts_[&window] = std::move(made);
  host->map();
  if (window.isKeyWindow()) pendingFocus_ = &window;
}

void XWindowServer::windowDidOrderOut(Window& window) {
  XWindowHost* host = hostFor(window);
  if (!host) return;
  if (holders_.count(&window)) {
    XUngrabPointer(display_->get(), CurrentTime);
    XUngrabKeyboard(display_->get(), CurrentTime);
  }
  host->unmap();
  if (holders_.count(&window)) grabForHolderStillShown(window);
}

// A menu over the quick controls took the pointer and keyboard from them:
// when it goes, the holder still on the screen takes them back, so Escape and
// a press elsewhere close it again.
void XWindowServer::grabForHolderStillShown(const Window& gone) {
  for (const auto& [window, dismiss] : holders_) {
    if (window == &gone || !window->isVisible()) continue;
    XWindowHost* host = hostFor(*window);
    if (host == nullptr || !host->isMapped()) continue;
    grabFor(*host);
    return;
  }
}

void XWindowServer::grabFor(XWindowHost& host) {
  const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  XGrabPointer(display_->get(), host.id(), True, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  // Every key goes to the holder, even while another of our windows has the focus.
  XGrabKeyboard(display_->get(), host.id(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  XFlush(display_->get());
}

void XWindowServer::dismissOnPressOutside(Window& window, std::function<void()> dismiss) {
  holders_[&window] = std::move(dismiss);
}

void XWindowServer::dismiss(const Window& window) {
  auto it = holders_.find(&window);
  if (it == holders_.end() || !it->second) return;
  auto handler = it->second;
  handler();
}

void XWindowServer::windowDidChangeFrame(Window& window) {
  if (applying_) return;
  if (XWindowHost* host = hostFor(window)) host->place();
}

void XWindowServer::windowDidBecomeKey(Window& window) {
  if (applying_) return;
  XWindowHost* host = hostFor(window);
  if (!host) {
    pendingFocus_ = &window;
    return;
  }
  if (!host->takesFocus()) return;
  if (host->isMapped()) {
    focus(*host);
  } else {
    pendingFocus_ = &window;
  }
}

void XWindowServer::windowWillBeDestroyed(Window& window) {
  if (pendingFocus_ == &window) pendingFocus_ = nullptr;
  pendingShow_.erase(std::remove(pendingShow_.begin(), pendingShow_.end(), &window), pendingShow_.end());
  kinds_.erase(&window);
  keyHandlers_.erase(&window);
  if (holders_.erase(&window) && window.isVisible()) {
    XUngrabPointer(display_->get(), CurrentTime);
    XUngrabKeyboard(display_->get(), CurrentTime);
  }
  auto it = hosts_.find(&window);
  if (it == hosts_.end()) return;
  if (auto ic = inputContexts_.find(it->second->id()); ic != inputContexts_.end()) {
    XDestroyIC(ic->second);
    inputContexts_.erase(ic);
  }
  shownCursors_.erase(it->second->id());
  hosts_.erase(it);
}

void XWindowServer::focus(XWindowHost& host) {
  Display* d = display_->get();
  XSetInputFocus(d, host.id(), RevertToParent, CurrentTime);
  // A window manager moves the focus itself when asked this way.
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = host.id();
  message.xclient.message_type = display_->atom("_NET_ACTIVE_WINDOW");
  message.xclient.format = 32;
  message.xclient.data.l[0] = 1;
  XSendEvent(d, display_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
  XFlush(d);
}

void XWindowServer::pump() {
  Display* d = display_->get();
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (XFilterEvent(&event, None)) continue;
    handle(event);
  }
  showPending();
  paint();
}

// Sending (a flush, a drawing) lets the connection read what the server had
// ready, events included, into its own buffers, where the descriptor no
// longer shows them: XPending, the last call before the loop sleeps, sends
// what is left and moves them into the queue. They are handled as posted work
// in this same turn, so a modal loop a click opens never runs inside this
// observer (nested turns keep painting).
void XWindowServer::settle() {
  Display* d = display_->get();
  showPending();
  paint();
  if (XPending(d) == 0) return;
  RunLoop::main().async([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) pump();
  });
}

int XWindowServer::paint() {
  int painted = 0;
  for (auto& [window, host] : hosts_) {
    if (window->isVisible() && host->paintIfNeeded()) ++painted;
  }
  return painted;
}

void XWindowServer::handle(XEvent& event) {
  if (event.type == ButtonPress) {
    releaseAhead_.reset();
  } else if (event.type == ButtonRelease && releaseAhead_ && event.xbutton.button == *releaseAhead_) {
    releaseAhead_.reset();
    return;
  }
  if (event.type == ButtonRelease && pressThrough_ && event.xbutton.button == pressThrough_->button) {
    releaseThrough();
    return;
  }
  if (randrEvent_ >= 0 && (event.type == randrEvent_ + RRScreenChangeNotify || event.type == randrEvent_ + RRNotify)) {
    XRRUpdateConfiguration(&event);
    refreshScreens();
    return;
  }
  if (event.type == PropertyNotify && event.xproperty.window == display_->root()) {
    Atom a = event.xproperty.atom;
    if (a == display_->atom("_NET_WORKAREA") || a == XA_RESOURCE_MANAGER) refreshScreens();
    return;
  }
  XWindowHost* host = hostForX(event.xany.window);
  if (!host) return;
  if (refusedWhileModal(event, *host)) return;
  switch (event.type) {
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case LeaveNotify:
      handlePointer(event, *host);
      break;
    case KeyPress:
      handleKey(event.xkey, *host);
      break;
    case FocusIn:
    case FocusOut:
      handleFocus(event.xfocus, *host);
      break;
    case ClientMessage:
      if (event.xclient.message_type == display_->atom("WM_PROTOCOLS") &&
          Atom(event.xclient.data.l[0]) == display_->atom("WM_DELETE_WINDOW")) {
        host->window().performClose();
      }
      break;
    case MapNotify:
      host->mapped(true);
      host->askForWindowState();
      host->invalidate();
      if (holders_.count(&host->window())) grabFor(*host);
      if (pendingFocus_ == &host->window()) {
        pendingFocus_ = nullptr;
        if (host->takesFocus()) focus(*host);
      }
      break;
    case UnmapNotify:
      host->mapped(false);
      // Still visible to the application: the window manager minimised it.
      if (!host->window().isVisible()) break;
      if (host->kind() == XWindowKind::modalDialog) {
        // An alert is never minimised (a window manager may offer it on every
        // dialog whatever the hints say): the application waits on its answer.
        host->map();
        break;
      }
      host->window().resignKeyWindow();
      break;
    case ConfigureNotify:
      applying_ = true;
      host->configured();
      applying_ = false;
      break;
    case Expose:
      host->expose(event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height);
      break;
    default:
      break;
  }
}

// A window a modal dialog blocks takes no pointer, key or close: a press
// brings the dialog forward instead (it may lie under other windows), and a
// menu or popover that holds the pointer lets it go, so the dialog can be
// reached.
bool XWindowServer::refusedWhileModal(const XEvent& event, XWindowHost& host) {
  const bool press = event.type == ButtonPress || event.type == KeyPress ||
                     (event.type == ClientMessage && event.xclient.message_type == display_->atom("WM_PROTOCOLS"));
  if (!press && event.type != ButtonRelease && event.type != MotionNotify) return false;
  Window* blocker = Application::shared().blockerOf(host.window());
  if (blocker == nullptr) return false;
  if (press && holders_.count(&host.window())) {
    dismiss(host.window());
  } else if (press) {
    blocker->makeKeyAndOrderFront();
  }
  return true;
}

bool XWindowServer::holderShown() const {
  return std::any_of(holders_.begin(), holders_.end(), [this](const auto& holder) {
    XWindowHost* host = hostFor(*holder.first);
    return host && host->isMapped() && holder.first->isVisible();
  });
}

// A press outside a menu or popover that holds the pointer closes it, with
// any button. Until the button comes up the pointer stays ours (the release
// would otherwise land on what lies beneath, a tray icon that opens what was
// just closed); the release then tells the observer where the press was.
void XWindowServer::pressThrough(const XButtonEvent& press, const Window& holder) {
  pressThrough_ = PressThrough{press.button, press.x_root, press.y_root};
  dismiss(holder);
  if (holderShown()) return;
  Display* d = display_->get();
  XGrabPointer(d, display_->root(), False, ButtonReleaseMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  // The button may have come up while the holder let go and before this hold
  // began; that release reached no one, and a hold waiting for it would take
  // every click on the desktop. Asked once the hold is in place, so a
  // release after the answer is ours.
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned buttons = 0;
  const unsigned down = press.button >= Button1 && press.button <= Button5 ? Button1Mask << (press.button - Button1) : 0;
  if (XQueryPointer(d, display_->root(), &root, &child, &rootX, &rootY, &x, &y, &buttons) && (buttons & down) == 0) {
    // Its release may still wait in our queue, sent to the holder: it is the
    // press's own, and dropped.
    releaseAhead_ = press.button;
    releaseThrough();
    return;
  }
  XFlush(d);
}

void XWindowServer::releaseThrough() {
  const PressThrough through = *pressThrough_;
  pressThrough_.reset();
  if (!holderShown()) {
    XUngrabPointer(display_->get(), CurrentTime);
    XFlush(display_->get());
  }
  if (pressedThrough_) pressedThrough_(through.button, through.rootX, through.rootY);
}

void XWindowServer::handlePointer(XEvent& event, XWindowHost& host) {
  Display* d = display_->get();
  const ::Window id = host.id();
  if (event.type == ButtonPress) {
    pressThrough_.reset();
    const double scale = layout_.scale;
    const XButtonEvent& b = event.xbutton;
    const bool outside = b.x < 0 || b.y < 0 || b.x >= host.window().frame().width() * scale ||
                         b.y >= host.window().frame().height() * scale;
    if (outside && b.button <= Button3 && holders_.count(&host.window())) return pressThrough(b, host.window());
  }
  if (event.type == MotionNotify) {
    // Only the latest place matters.
    while (XCheckTypedWindowEvent(d, id, MotionNotify, &event)) {
    }
  }
  int x = 0, y = 0, rootX = 0, rootY = 0;
  unsigned state = 0;
  Time time = 0;
  switch (event.type) {
    case ButtonPress:
    case ButtonRelease:
      x = event.xbutton.x, y = event.xbutton.y, rootX = event.xbutton.x_root, rootY = event.xbutton.y_root;
      state = event.xbutton.state, time = event.xbutton.time;
      break;
    case MotionNotify:
      x = event.xmotion.x, y = event.xmotion.y, rootX = event.xmotion.x_root, rootY = event.xmotion.y_root;
      state = event.xmotion.state, time = event.xmotion.time;
      break;
    default:
      x = event.xcrossing.x, y = event.xcrossing.y, rootX = event.xcrossing.x_root, rootY = event.xcrossing.y_root;
      state = event.xcrossing.state, time = event.xcrossing.time;
      break;
  }
  Pointer::setLocation(layout_.toGlobal(rootX, rootY));
  MouseEvent m;
  m.locationInWindow = host.baseFromPixels(x, y);
  m.modifierFlags = modifiersOf(state);
  m.timestamp = double(time) / 1000.0;
  ViewEventRouter& router = host.router();
  if (event.type == ButtonPress && event.xbutton.button == Button1) {
    const bool again = time - lastPress_ < kDoubleClickMs && std::hypot(rootX - lastPressAt_.x, rootY - lastPressAt_.y) < 5;
    clickCount_ = again ? clickCount_ + 1 : 1;
    lastPress_ = time;
    lastPressAt_ = Point{double(rootX), double(rootY)};
    m.type = MouseEventType::leftMouseDown;
    m.clickCount = clickCount_;
    router.mouseDown(m);
  } else if (event.type == ButtonPress && event.xbutton.button >= 4 && event.xbutton.button <= 7) {
    m.type = MouseEventType::scrollWheel;
    const unsigned b = event.xbutton.button;
    (b <= 5 ? m.scrollingDeltaY : m.scrollingDeltaX) = (b == 4 || b == 6) ? -kWheelStep : kWheelStep;
    router.scrollWheel(m);
  } else if (event.type == ButtonRelease && event.xbutton.button == Button1) {
    m.type = MouseEventType::leftMouseUp;
    m.clickCount = clickCount_;
    router.mouseUp(m);
  } else if (event.type == MotionNotify) {
    m.type = (state & Button1Mask) ? MouseEventType::leftMouseDragged : MouseEventType::mouseMoved;
    if (state & Button1Mask) {
      router.mouseDragged(m);
    } else {
      router.mouseMoved(m);
    }
  } else if (event.type == LeaveNotify && !(state & Button1Mask)) {
    m.type = MouseEventType::mouseExited;
    router.pointerLeft(m);
  }
  // The handler may have closed and destroyed the window.
  if (XWindowHost* still = hostForX(id)) applyCursor(*still);
}

void XWindowServer::applyCursor(XWindowHost& host) {
  const int shape = int(fontCursorFor(host.router().pointerShape()));
  auto it = shownCursors_.find(host.id());
  if (it != shownCursors_.end() && it->second == shape) return;
  shownCursors_[host.id()] = shape;
  ::Cursor cursor = XCreateFontCursor(display_->get(), unsigned(shape));
  XDefineCursor(display_->get(), host.id(), cursor);
  XFreeCursor(display_->get(), cursor);
}

XIC XWindowServer::inputContextFor(XWindowHost& host) {
  if (!inputMethod_) return nullptr;
  if (auto it = inputContexts_.find(host.id()); it != inputContexts_.end()) return it->second;
  XIC ic = XCreateIC(inputMethod_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, host.id(),
                     XNFocusWindow, host.id(), nullptr);
  if (ic) inputContexts_[host.id()] = ic;
  return ic;
}

void XWindowServer::handleKey(XKeyEvent& event, XWindowHost& host) {
  KeySym sym = NoSymbol;
  std::string text;
  if (XIC ic = inputContextFor(host)) {
    char buffer[256];
    Status status = 0;
    int n = Xutf8LookupString(ic, &event, buffer, sizeof buffer, &sym, &status);
    if (status == XBufferOverflow) {
      std::string big(std::size_t(n), '\0');
      n = Xutf8LookupString(ic, &event, big.data(), n, &sym, &status);
      text = big.substr(0, std::size_t(std::max(n, 0)));
    } else if (status == XLookupChars || status == XLookupBoth) {
      text.assign(buffer, std::size_t(std::max(n, 0)));
    }
    if (status == XLookupChars) sym = NoSymbol;
    if (status == XLookupNone) return;
  } else {
    char buffer[32];
    XLookupString(&event, buffer, sizeof buffer, &sym, nullptr);
    text = textOfKeySym(sym);
  }
  KeyStroke key;
  key.modifiers = modifiersOf(event.state);
  key.name = nameOf(sym, event.state);
  if (event.state & (ControlMask | Mod1Mask)) {
    // A shortcut names the key itself, whatever it types.
    KeySym base = XLookupKeysym(&event, 0);
    key.text = base >= 0x20 && base <= 0x7E ? std::string(1, char(base)) : std::string();
  } else if (key.name == KeyName::other && !text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 &&
             text[0] != 0x7F) {
    key.name = KeyName::text;
    key.text = text;
  }
  if (auto handler = keyHandlers_.find(&host.window()); handler != keyHandlers_.end() && handler->second) {
    // The handler may close the window: it runs on a copy.
    auto handle = handler->second;
    if (handle(key)) return;
  }
  host.router().keyDown(key);
}

void XWindowServer::setKeyHandler(const Window& window, std::function<bool(const KeyStroke&)> handler) {
  if (handler) {
    keyHandlers_[&window] = std::move(handler);
  } else {
    keyHandlers_.erase(&window);
  }
}

void XWindowServer::handleFocus(const XFocusChangeEvent& event, XWindowHost& host) {
  // Keyboard grabs (the shortcut's) move no focus of ours.
  if (event.mode == NotifyGrab || event.mode == NotifyUngrab || event.detail == NotifyPointer) return;
  XIC ic = inputContextFor(host);
  Window& window = host.window();
  applying_ = true;
  if (event.type == FocusIn) {
    if (ic) XSetICFocus(ic);
    if (!window.isKeyWindow() && window.canBecomeKeyWindow()) window.makeKeyWindow();
  } else {
    if (ic) XUnsetICFocus(ic);
    if (window.isKeyWindow()) window.resignKeyWindow();
  }
  applying_ = false;
}

void XWindowServer::setUsableAreaSource(std::function<std::vector<Rect>()> source) {
  usableAreas_ = std::move(source);
  refreshScreens();
}

void XWindowServer::refreshScreens() {
  XScreenLayout next = XScreenLayout::read(*display_, usableAreas_ ? usableAreas_() : std::vector<Rect>{});
  const bool changed = next.screens != layout_.screens || next.scale != layout_.scale;
  layout_ = next;
  if (!changed) return;
  for (auto& [window, host] : hosts_) host->setLayout(layout_);
  Screen::setScreens(layout_.screens);
}

}  // namespace tavrin::platform::x11
