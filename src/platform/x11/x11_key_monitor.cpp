#include "platform/x11/x11_key_monitor.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

#include "platform/run_loop.h"
#include "platform/x11/key_symbols.h"

namespace tavrin::platform::x11 {

namespace {

// Caps Lock and Num Lock must not stop a grab from matching.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

unsigned xModifiers(std::uint32_t carbon) {
  unsigned mask = 0;
  if (carbon & CarbonModifier::cmdKey) mask |= Mod4Mask;
  if (carbon & CarbonModifier::shiftKey) mask |= ShiftMask;
  if (carbon & CarbonModifier::optionKey) mask |= Mod1Mask;
  if (carbon & CarbonModifier::controlKey) mask |= ControlMask;
  return mask;
}

}  // namespace

X11KeyMonitor::X11KeyMonitor(XDisplay& display, Keyboard& keyboard) : display_(display), keys_(keyboard) {}

Result<void> X11KeyMonitor::start() {
  int event = 0;
  int error = 0;
  if (!XQueryExtension(display_.get(), "XInputExtension", &opcode_, &event, &error)) {
    return Error{"X11", 4, "the X server has no XInput extension"};
  }
  int major = 2;
  int minor = 1;
  if (XIQueryVersion(display_.get(), &major, &minor) != Success) {
    return Error{"X11", 4, "the X server's XInput is older than 2.1"};
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask = {XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display_.get(), display_.root(), &mask, 1);
  // A held hot key's auto-repeat sends no release before each repeated
  // press, so a release from the grab is a real one.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(display_.get(), True, &detectable);
  XFlush(display_.get());
  return {};
}

void X11KeyMonitor::pump() {
  while (XPending(display_.get()) > 0) {
    XEvent event;
    XNextEvent(display_.get(), &event);
    handle(event);
  }
}

void X11KeyMonitor::handle(XEvent& event) {
  // While a hot key's grab is active the server sends its key's release to
  // the grab only, not as a raw event: without it the key would stay held
  // and the next press of the chord would look like a repeat. A release the
  // raw events already gave is not given again.
  if (event.type == KeyRelease) {
    const KeySym symbol = KeySymbols::symbolOf(display_.get(), static_cast<::KeyCode>(event.xkey.keycode));
    if (const auto key = KeySymbols::virtualKeyFor(symbol)) keys_.release(*key);
    return;
  }
  // Grabbed key presses arrive here too; the raw events already told the keyboard.
  if (event.type != GenericEvent || event.xcookie.extension != opcode_) return;
  if (!XGetEventData(display_.get(), &event.xcookie)) return;
  const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
  const bool down = event.xcookie.evtype == XI_RawKeyPress;
  if ((down || event.xcookie.evtype == XI_RawKeyRelease) && ownEvent(static_cast<unsigned>(raw->detail), down)) {
    XFreeEventData(display_.get(), &event.xcookie);
    return;
  }
  const KeySym symbol = KeySymbols::symbolOf(display_.get(), static_cast<::KeyCode>(raw->detail));
  const auto key = KeySymbols::virtualKeyFor(symbol);
  if (key && event.xcookie.evtype == XI_RawKeyPress) keys_.press(*key);
  if (key && event.xcookie.evtype == XI_RawKeyRelease) keys_.release(*key);
  XFreeEventData(display_.get(), &event.xcookie);
}

void X11KeyMonitor::expectOwn(const std::vector<OwnKey>& keys) {
  // The server echoes them within milliseconds; a lost one must not eat a later key.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  for (const auto& key : keys) own_.push_back({key, until});
}

void X11KeyMonitor::endActiveGrab() {
  XUngrabKeyboard(display_.get(), CurrentTime);
  // Done before another connection fakes keys; events read meanwhile wait in
  // the queue, where no readable socket would announce them.
  XSync(display_.get(), False);
  std::weak_ptr<int> alive = alive_;
  RunLoop::main().async([this, alive] {
    if (alive.lock()) pump();
  });
}

bool X11KeyMonitor::ownEvent(unsigned keycode, bool down) {
  const auto now = std::chrono::steady_clock::now();
  while (!own_.empty() && own_.front().until < now) own_.pop_front();
  for (auto it = own_.begin(); it != own_.end(); ++it) {
    if (it->key.keycode != keycode || it->key.down != down) continue;
    own_.erase(it);
    return true;
  }
  return false;
}

bool X11KeyMonitor::resolve(std::uint32_t keyCode, std::uint32_t modifiers, ::KeyCode& code, unsigned& mask) const {
  const auto symbol = KeySymbols::symbolFor(static_cast<std::uint16_t>(keyCode));
  if (!symbol) return false;
  const auto found = KeySymbols::keycodeOf(display_.get(), *symbol);
  if (!found) return false;
  code = *found;
  mask = xModifiers(modifiers);
  return true;
}

bool X11KeyMonitor::grab(std::uint32_t keyCode, std::uint32_t modifiers) {
  ::KeyCode code = 0;
  unsigned mask = 0;
  if (!resolve(keyCode, modifiers, code, mask)) return false;
  XSync(display_.get(), False);
  XDisplay::clearError();
  for (const unsigned variant : kLockVariants) {
    XGrabKey(display_.get(), code, mask | variant, display_.root(), False, GrabModeAsync, GrabModeAsync);
  }
  XSync(display_.get(), False);
  if (XDisplay::lastError() == 0) return true;
  // Another client holds the combination (BadAccess): leave none of ours behind.
  ungrab(keyCode, modifiers);
  return false;
}

void X11KeyMonitor::ungrab(std::uint32_t keyCode, std::uint32_t modifiers) {
  ::KeyCode code = 0;
  unsigned mask = 0;
  if (!resolve(keyCode, modifiers, code, mask)) return;
  for (const unsigned variant : kLockVariants) XUngrabKey(display_.get(), code, mask | variant, display_.root());
  XSync(display_.get(), False);
}

}  // namespace tavrin::platform::x11
