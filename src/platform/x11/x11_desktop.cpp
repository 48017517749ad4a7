/*
 * Opens the X connections, builds the services on them and swaps them into the process-wide
 * pasteboard, keyboard and permission objects. start runs connect and then install, so shared
 * state is touched only after every connection and extension check has succeeded. From then on the
 * main run loop feeds the front, key and clipboard services from their sockets, until the
 * destructor restores the values saved in replaced_.
 */
#include "platform/x11/x11_desktop.h"

#include "platform/desktop/pasteboard.h"
#include "platform/desktop/permissions.h"
#include "platform/desktop/workspace.h"
#include "platform/keyboard/keyboard.h"

namespace tavrin::platform::x11 {

namespace {

Result<std::unique_ptr<XDisplay>> openNamed(const std::string& display) { return XDisplay::open(display); }

}  // namespace

Result<std::unique_ptr<X11Desktop>> X11Desktop::start(const std::string& display) {
  // The constructor is private, so std::make_unique could not call it. On an early return below,
  // the pointer destroys the half-built desktop, and replaced_ is still empty then.
  std::unique_ptr<X11Desktop> desktop(new X11Desktop());
  if (auto connected = desktop->connect(display); !connected) return connected.error();
  if (auto installed = desktop->install(); !installed) return installed.error();
  return desktop;
}

Result<void> X11Desktop::connect(const std::string& display) {
  // A failure partway leaves the connections opened so far in their slots, and they close with the
  // desktop.
  for (auto* slot : {&frontDisplay_, &keyDisplay_, &clipboardDisplay_, &readerDisplay_, &pasteDisplay_}) {
    auto opened = openNamed(display);
    if (!opened) return opened.error();
    *slot = std::move(*opened);
  }
  front_ = std::make_unique<X11FrontApplication>(*frontDisplay_, Workspace::shared());
  keys_ = std::make_unique<X11KeyMonitor>(*keyDisplay_, Keyboard::shared());
  clipboard_ = std::make_unique<X11Clipboard>(*clipboardDisplay_, *readerDisplay_);
  // Both lambdas look up front_ and clipboard_ when called, so the paste sees the window active at
  // that moment.
  paste_ = std::make_unique<X11PasteKeystroke>(
      *pasteDisplay_, [this] { return front_->activeClass(); }, [this] { return clipboard_->lendPrimary(); });
  paste_->setOwnKeysSink([this](const std::vector<std::pair<unsigned, bool>>& sequence) {
    std::vector<X11KeyMonitor::OwnKey> keys;
    // The second value is true for a press and false for a release; the order of the sequence is
    // kept.
    for (const auto& [code, down] : sequence) keys.push_back({code, down});
    keys_->expectOwn(keys);
    // The backup chord that stopped the take may still be held: its grab would take the paste.
    keys_->endActiveGrab();
  });
  if (auto started = keys_->start(); !started) return started.error();
  if (!clipboard_->start()) return Error{"X11", 5, "the X server has no XFixes extension"};
  if (!paste_->start()) return Error{"X11", 6, "the X server has no XTest extension"};
  front_->start();
  return {};
}

Result<void> X11Desktop::install() {
  RunLoop& loop = RunLoop::main();
  frontSource_ = loop.addReadSource(frontDisplay_->fd(), [this] {
    // Xlib may read several events from the socket at once. Those left in its queue would not make
    // the descriptor readable again, so the queue is emptied here.
    while (XPending(frontDisplay_->get()) > 0) {
      XEvent event;
      XNextEvent(frontDisplay_->get(), &event);
      front_->handle(event);
    }
  });
  keySource_ = loop.addReadSource(keyDisplay_->fd(), [this] { keys_->pump(); });
  clipboardSource_ = loop.addReadSource(clipboardDisplay_->fd(), [this] { clipboard_->pump(); });
  Pasteboard& pasteboard = Pasteboard::general();
  Keyboard& keyboard = Keyboard::shared();
  Replaced replaced;
  // The old values must be read before the setters below overwrite them. For the backend, the
  // grabber and the sink, the setter itself returns the previous one.
  replaced.appActive = keyboard.isAppActive();
  replaced.keyboardTrusted = keyboard.isAccessibilityTrusted();
  replaced.processTrusted = AccessibilityTrust::shared().isProcessTrusted();
  replaced.microphone = MicrophonePermission::shared().status();
  replaced.pasteboardBackend = pasteboard.setBackend(clipboard_.get());
  replaced.hotKeyGrabber = keyboard.setHotKeyGrabber(keys_.get());
  keyboard.setAppActive(false);
  keyboard.setAccessibilityTrusted(true);
  replaced.otherAppSink = keyboard.setOtherAppSink([this](const KeyEvent& event) { paste_->deliver(event); });
  AccessibilityTrust::shared().setTrusted(true);
  MicrophonePermission::shared().setStatus(MicrophoneAuthorization::authorized);
  replaced_ = std::move(replaced);
  return {};
}

void X11Desktop::uninstall() {
  // The sources go first, so no event reaches a service while the shared objects are being
  // switched back.
  frontSource_.cancel();
  keySource_.cancel();
  clipboardSource_.cancel();
  // A desktop that failed to start installed nothing, so it puts nothing back.
  if (!replaced_) return;
  Replaced replaced = std::move(*replaced_);
  // Emptied before restoring, so a repeated call returns at the check above and can't put old
  // values back twice.
  replaced_.reset();
  Pasteboard::general().setBackend(replaced.pasteboardBackend);
  Keyboard& keyboard = Keyboard::shared();
  keyboard.setHotKeyGrabber(replaced.hotKeyGrabber);
  keyboard.setOtherAppSink(std::move(replaced.otherAppSink));
  keyboard.setAppActive(replaced.appActive);
  keyboard.setAccessibilityTrusted(replaced.keyboardTrusted);
  AccessibilityTrust::shared().setTrusted(replaced.processTrusted);
  MicrophonePermission::shared().setStatus(replaced.microphone);
}

// The body runs before the members are destroyed, so the shared objects let go of clipboard_ and
// keys_ while both still exist.
X11Desktop::~X11Desktop() { uninstall(); }

}  // namespace tavrin::platform::x11
