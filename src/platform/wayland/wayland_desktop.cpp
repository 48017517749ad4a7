#include "platform/wayland/wayland_desktop.h"

#include <cstdio>

#include "platform/desktop/pasteboard.h"
#include "platform/desktop/workspace.h"
#include "platform/keyboard/key_words.h"
#include "platform/keyboard/keyboard.h"
#include "platform/x11/x11_paste_keystroke.h"

namespace tavrin::platform::wayland {

namespace {

constexpr std::uint16_t kVKeyCode = 9;
constexpr unsigned long kShiftL = 0xffe1;
constexpr unsigned long kInsert = 0xff63;
// How long the compositor's bridge may take to read the new selections (a
// few milliseconds, over a second on a loaded machine), and the quiet that
// says it is done. A chord typed before that read pastes the bridge's older
// copy: the person's previous text, not the take's.
constexpr double kBridgeReadLimit = 2.0;
constexpr double kBridgeQuiet = 0.03;

bool isCommandV(const KeyEvent& event) {
  return event.type() == EventType::keyDown && event.keyCode() == kVKeyCode &&
         (event.modifierFlags() & ModifierFlag::command) != 0;
}

}  // namespace

Result<std::unique_ptr<WaylandDesktop>> WaylandDesktop::start(const WaylandSession& session, x11::X11Desktop& x11) {
  std::unique_ptr<WaylandDesktop> desktop(new WaylandDesktop(x11));
  if (auto connected = desktop->connect(session); !connected) return connected.error();
  desktop->install();
  return desktop;
}

Result<void> WaylandDesktop::connect(const WaylandSession& session) {
  auto opened = WaylandConnection::open(session.socketPath);
  if (!opened) return opened.error();
  connection_ = std::move(*opened);
  auto clipboard = std::make_unique<WaylandClipboard>(*connection_);
  if (clipboard->start()) clipboard_ = std::move(clipboard);
  // Without a clipboard of its own the compositor's bridge copies the X one.
  if (!clipboard_) x11_.clipboard().setBridged();
  auto keystroke = std::make_unique<WaylandPasteKeystroke>(*connection_);
  if (auto started = keystroke->start(); started) {
    keystroke_ = std::move(keystroke);
  } else {
    std::fprintf(stderr, "tavrin: wayland: %s\n", started.error().message.c_str());
  }
  if (session.swaySocketPath.empty()) return {};
  auto sway = SwayIpc::connect(session.swaySocketPath);
  if (!sway) {
    std::fprintf(stderr, "tavrin: wayland: %s\n", sway.error().message.c_str());
    return {};
  }
  sway_ = std::move(*sway);
  if (auto watched = sway_->watchFocus([this] {
        x11_.front().refresh();
        if (focusMoved_) focusMoved_();
      });
      !watched) {
    std::fprintf(stderr, "tavrin: wayland: %s; the front application is read at each paste\n",
                 watched.error().message.c_str());
  }
  return {};
}

std::string WaylandDesktop::describe() const {
  const char* keyboard = keystroke_ ? "virtual-keyboard" : typist_.type ? "portal" : "none";
  return std::string("clipboard=") + (clipboard_ ? "data-control" : "x11") + " keystroke=" + keyboard +
         " front=" + (sway_ ? "sway" : "none");
}

std::string WaylandDesktop::pasteKeys() {
  const auto native = nativeFocus();
  if (!native) return x11_.pasteKeys();
  if (!native->identifier().empty()) return x11::X11PasteKeystroke::chordWords(native->identifier());
  return KeyWords::pasteKeys() + " (" + KeyWords::spelledChord(ModifierFlag::control | ModifierFlag::shift, "V") +
         " in a terminal)";
}

std::optional<std::string> WaylandDesktop::toggleKeyPhrase() {
  if (sway_) return sway_->toggleBinding();
  return std::string("Press your desktop's shortcut for tavrin --toggle");
}

void WaylandDesktop::install() {
  RunLoop& loop = RunLoop::main();
  connectionSource_ = loop.addReadSource(connection_->fd(), [this] {
    if (!connection_->pump()) connectionSource_.cancel();
  });
  if (sway_ && sway_->watchFd() >= 0) {
    swaySource_ = loop.addReadSource(sway_->watchFd(), [this] {
      if (!sway_->readEvent()) swaySource_.cancel();
    });
  }
  Replaced replaced;
  if (clipboard_) {
    replaced.pasteboardBackend = Pasteboard::general().setBackend(clipboard_.get());
    // A paste no longer expected ends the X terminal's loan too.
    clipboard_->setExpectationEnded([this] { x11_.clipboard().stopExpectingPaste(); });
  }
  replaced.otherAppSink = Keyboard::shared().setOtherAppSink([this](const KeyEvent& event) { deliver(event); });
  replaced_ = std::move(replaced);
  x11_.front().setNativeFront([this] { return nativeFront(); });
  x11_.front().refresh();
}

void WaylandDesktop::uninstall() {
  connectionSource_.cancel();
  swaySource_.cancel();
  if (!replaced_) return;
  Replaced replaced = std::move(*replaced_);
  replaced_.reset();
  x11_.front().setNativeFront(nullptr);
  if (clipboard_) {
    clipboard_->setExpectationEnded(nullptr);
    Pasteboard::general().setBackend(replaced.pasteboardBackend);
  }
  Keyboard::shared().setOtherAppSink(std::move(replaced.otherAppSink));
}

WaylandDesktop::~WaylandDesktop() { uninstall(); }

std::optional<SwayWindow> WaylandDesktop::nativeFocus() {
  if (sway_) {
    auto window = sway_->focusedWindow();
    if (!window || !window->native) return std::nullopt;
    return window;
  }
  // Without sway nothing names the native window; it has the focus when no X window has.
  if (x11_.front().activeWindow() != 0) return std::nullopt;
  return SwayWindow{0, {}, {}, true};
}

std::optional<RunningApplication> WaylandDesktop::nativeFront() {
  if (!sway_) return std::nullopt;
  const auto window = nativeFocus();
  if (!window) return std::nullopt;
  RunningApplication app;
  app.pid = window->pid;
  app.bundleIdentifier = window->identifier();
  app.localizedName = app.bundleIdentifier;
  return app;
}

void WaylandDesktop::deliver(const KeyEvent& event) {
  const auto native = isCommandV(event) ? nativeFocus() : std::nullopt;
  if (!native) {
    // The compositor bridges the X clipboard: its reads of the new text come before the X keystroke.
    if (!clipboard_ && isCommandV(event)) x11_.clipboard().serveEarlyReads(kBridgeQuiet, kBridgeReadLimit);
    if (clipboard_ && isCommandV(event)) lendToXTerminal();
    if (replaced_ && replaced_->otherAppSink) replaced_->otherAppSink(event);
    return;
  }
  if (!typePaste(*native)) {
    // A bridge's read of the new text is then no paste.
    if (!clipboard_) x11_.clipboard().stopExpectingPaste();
    std::fprintf(stderr, "tavrin: wayland: no paste keystroke for the native window \"%s\"; the text stays copied\n",
                 native->identifier().c_str());
  }
}

void WaylandDesktop::lendToXTerminal() {
  if (x11::X11PasteKeystroke::chordOf(x11_.front().activeClass()) != x11::X11PasteKeystroke::Chord::shiftInsert) {
    return;
  }
  auto& x = x11_.clipboard();
  x.loanForPrimary(clipboard_->items());
  x.expectPaste(clipboard_->takeExpectation());
}

bool WaylandDesktop::typePaste(const SwayWindow& window) {
  if (!clipboard_ && !keystroke_) return typeThroughBridge(window);
  // The X clipboard is not what a native window pastes: without our own
  // Wayland clipboard a keystroke would paste something else.
  if (!clipboard_) return false;
  // Shift+Insert pastes PRIMARY, which is not lent here.
  if (x11::X11PasteKeystroke::chordOf(window.identifier()) == x11::X11PasteKeystroke::Chord::shiftInsert) return false;
  // A window nobody names gets Ctrl+V: a terminal then pastes nothing (and
  // nothing confirms it) rather than an older PRIMARY.
  const auto chord = x11::X11PasteKeystroke::chordFor(window.identifier());
  if (keystroke_) return keystroke_->type(chord);
  return typistReady() && typist_.type(chord);
}

bool WaylandDesktop::typistReady() const { return typist_.type && (!typist_.ready || typist_.ready()); }

bool WaylandDesktop::typeThroughBridge(const SwayWindow& window) {
  if (!typistReady()) return false;
  auto& clipboard = x11_.clipboard();
  const std::string& name = window.identifier();
  // A window nobody names may paste either selection on Shift+Insert.
  const bool shiftInsert =
      name.empty() || x11::X11PasteKeystroke::chordOf(name) == x11::X11PasteKeystroke::Chord::shiftInsert;
  if (shiftInsert && !clipboard.lendPrimary()) return false;
  clipboard.serveEarlyReads(kBridgeQuiet, kBridgeReadLimit);
  const std::vector<unsigned long> chord =
      shiftInsert ? std::vector<unsigned long>{kShiftL, kInsert} : x11::X11PasteKeystroke::chordFor(name);
  return typist_.type(chord);
}

}  // namespace tavrin::platform::wayland
