/*
 * Keeps a registry of hot keys, handlers, monitors and sinks, and routes posted events through it.
 * post drives the flow: routeToHotKey gets the first look, then the active flag picks either the
 * global monitors and the other application's sink, or the local monitors and our own. The
 * registry lives in state_ and is touched only under its lock. Handlers, monitors and sinks are
 * copied out under that lock and called after it is released, so they may call back into the
 * Keyboard.
 */
#include "platform/keyboard/keyboard.h"

#include <algorithm>
#include <utility>

namespace tavrin::platform {

// Only these four flags carry over. Caps Lock, Fn and the side bits are dropped, so the result
// never holds alphaLock and can be compared directly with matchingBits. Command, Shift and Caps
// Lock together give 0x100 | 0x200 = 0x300.
std::uint32_t carbonModifiersOf(std::uint64_t modifierFlags) {
  std::uint32_t bits = 0;
  if (modifierFlags & ModifierFlag::command) bits |= CarbonModifier::cmdKey;
  if (modifierFlags & ModifierFlag::shift) bits |= CarbonModifier::shiftKey;
  if (modifierFlags & ModifierFlag::option) bits |= CarbonModifier::optionKey;
  if (modifierFlags & ModifierFlag::control) bits |= CarbonModifier::controlKey;
  return bits;
}

namespace {

// Caps Lock never takes part in hot-key matching.
std::uint32_t matchingBits(std::uint32_t carbonModifiers) {
  return carbonModifiers & ~CarbonModifier::alphaLock;
}

}  // namespace

Keyboard::Keyboard(Clock& clock) : clock_(clock) {}

Keyboard& Keyboard::shared() {
  static Keyboard keyboard;
  return keyboard;
}

HotKeyRegistration Keyboard::registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                 HotKeyID id, std::uint32_t /*options*/) {
  // CarbonModifier::all adds up to 0x1F00, so a word with a bit outside it, such as 0x2000, is
  // refused.
  if (keyCode > kMaxVirtualKeyCode || (modifiers & ~CarbonModifier::all) != 0) {
    return {CarbonStatus::paramErr, 0};
  }
  auto state = state_.lock();
  // Caps Lock is masked on both sides, so 0x500 (Command with Caps Lock) clashes with a registered
  // 0x100 on the same key. A key-down can therefore match at most one hot key.
  const auto wanted = std::make_pair(keyCode, matchingBits(modifiers));
  for (const auto& [ref, entry] : state->hotKeys) {
    if (entry.key.keyCode == keyCode && matchingBits(entry.key.modifiers) == wanted.second) {
      return {CarbonStatus::eventHotKeyExistsErr, 0};
    }
  }
  for (const auto& claimed : state->systemHotKeys) {
    if (claimed == wanted) return {CarbonStatus::eventHotKeyExistsErr, 0};
  }
  // The grab comes after the registry checks, so a combination refused there leaves no grab
  // behind, and a refused grab leaves no entry. The grabber runs with the lock held and gets the
  // modifiers with Caps Lock still in them.
  if (state->grabber != nullptr && !state->grabber->grab(keyCode, modifiers)) {
    return {CarbonStatus::eventHotKeyExistsErr, 0};
  }
  // Hot keys, handlers and monitors draw from one counter that starts at 1, so no two of them
  // share a number and 0 stays free to mean failure.
  const HotKeyRef ref = state->nextRef++;
  state->hotKeys[ref] = HotKeyEntry{RegisteredHotKey{ref, keyCode, modifiers, id}, false};
  return {CarbonStatus::noErr, ref};
}

OSStatus Keyboard::unregisterEventHotKey(HotKeyRef ref) {
  auto state = state_.lock();
  const auto found = state->hotKeys.find(ref);
  if (found == state->hotKeys.end()) return CarbonStatus::eventHotKeyInvalidErr;
  // Must come before the erase, which invalidates found: the entry holds the exact key code and
  // modifiers that were passed to grab.
  if (state->grabber != nullptr) state->grabber->ungrab(found->second.key.keyCode, found->second.key.modifiers);
  state->hotKeys.erase(found);
  return CarbonStatus::noErr;
}

// Only swaps the pointer. Hot keys already registered are not grabbed through the new grabber, so
// install it before registering them.
HotKeyGrabber* Keyboard::setHotKeyGrabber(HotKeyGrabber* grabber) {
  auto state = state_.lock();
  return std::exchange(state->grabber, grabber);
}

// Returns copies in registration order, since the map is sorted by reference and references only
// grow.
std::vector<RegisteredHotKey> Keyboard::registeredHotKeys() const {
  auto state = state_.lock();
  std::vector<RegisteredHotKey> out;
  for (const auto& [ref, entry] : state->hotKeys) out.push_back(entry.key);
  return out;
}

EventHandlerRef Keyboard::installEventHandler(std::vector<EventTypeSpec> kinds,
                                              HotKeyHandler handler) {
  auto state = state_.lock();
  const EventHandlerRef ref = state->nextRef++;
  // The shared pointer lets runHotKeyHandlers hold the callable past the lock, so it stays alive
  // even if it is removed while it runs.
  state->handlers[ref] = HandlerEntry{std::move(kinds), std::make_shared<HotKeyHandler>(std::move(handler))};
  return ref;
}

OSStatus Keyboard::removeEventHandler(EventHandlerRef ref) {
  auto state = state_.lock();
  return state->handlers.erase(ref) ? CarbonStatus::noErr : CarbonStatus::paramErr;
}

// Affects later registrations only; a hot key already registered on this combination stays.
void Keyboard::claimSystemHotKey(std::uint32_t keyCode, std::uint32_t modifiers) {
  auto state = state_.lock();
  state->systemHotKeys.emplace_back(keyCode, matchingBits(modifiers));
}

void Keyboard::releaseSystemHotKey(std::uint32_t keyCode, std::uint32_t modifiers) {
  auto state = state_.lock();
  // Removes every equal entry, so one release undoes repeated claims of the same combination.
  std::erase(state->systemHotKeys, std::make_pair(keyCode, matchingBits(modifiers)));
}

MonitorToken Keyboard::addGlobalMonitor(EventMask mask, GlobalMonitor handler) {
  auto state = state_.lock();
  const MonitorToken token = state->nextRef++;
  state->globalMonitors[token] = GlobalEntry{mask, std::make_shared<GlobalMonitor>(std::move(handler))};
  return token;
}

MonitorToken Keyboard::addLocalMonitor(EventMask mask, LocalMonitor handler) {
  auto state = state_.lock();
  const MonitorToken token = state->nextRef++;
  state->localMonitors[token] = LocalEntry{mask, std::make_shared<LocalMonitor>(std::move(handler))};
  return token;
}

// A token lives in at most one of the two maps because both draw from the same counter, so erasing
// from both cannot hit a different monitor.
void Keyboard::removeMonitor(MonitorToken token) {
  auto state = state_.lock();
  state->globalMonitors.erase(token);
  state->localMonitors.erase(token);
}

std::size_t Keyboard::globalMonitorCount() const {
  auto state = state_.lock();
  return state->globalMonitors.size();
}

std::size_t Keyboard::localMonitorCount() const {
  auto state = state_.lock();
  return state->localMonitors.size();
}

void Keyboard::setAppActive(bool active) {
  auto state = state_.lock();
  state->appActive = active;
}

bool Keyboard::isAppActive() const {
  auto state = state_.lock();
  return state->appActive;
}

void Keyboard::setAccessibilityTrusted(bool trusted) {
  auto state = state_.lock();
  state->trusted = trusted;
}

bool Keyboard::isAccessibilityTrusted() const {
  auto state = state_.lock();
  return state->trusted;
}

// An empty sink is allowed: post then delivers the event to nobody but still returns the same
// route.
void Keyboard::setAppSink(std::function<void(const KeyEvent&)> sink) {
  auto state = state_.lock();
  state->appSink = std::move(sink);
}

std::function<void(const KeyEvent&)> Keyboard::setOtherAppSink(std::function<void(const KeyEvent&)> sink) {
  auto state = state_.lock();
  return std::exchange(state->otherAppSink, std::move(sink));
}

namespace {
// Posting is synchronous: monitors run on the posting thread, inside the post.
thread_local int ownEventDepth = 0;
}  // namespace

// A depth rather than a flag, so a nested call works: an inner postOwn takes it from 1 to 2 and
// back to 1, and the outer event still counts as our own. The counter is per thread, so posts on
// other threads are unaffected.
EventRoute Keyboard::postOwn(KeyEvent event) {
  ++ownEventDepth;
  const EventRoute route = post(std::move(event));
  --ownEventDepth;
  return route;
}

bool Keyboard::postingOwnEvent() { return ownEventDepth > 0; }

EventRoute Keyboard::post(KeyEvent event) {
  // Stamped before routing, so hot-key handlers, monitors and sinks all see the same time.
  if (!event.isStamped()) event.setTimestamp(clock_.now());
  // Tried before the active check, so hot keys fire whichever application is in front.
  if (routeToHotKey(event)) return EventRoute::hotKey;

  if (!isAppActive()) {
    runGlobalMonitors(event);
    std::function<void(const KeyEvent&)> sink;
    {
      auto state = state_.lock();
      sink = state->otherAppSink;
    }
    if (sink) sink(event);
    return EventRoute::otherApp;
  }

  auto passed = runLocalMonitors(event);
  if (!passed) return EventRoute::swallowed;
  std::function<void(const KeyEvent&)> sink;
  {
    auto state = state_.lock();
    sink = state->appSink;
  }
  // Delivers what the local monitors left, which may differ from the event that was posted.
  if (sink) sink(*passed);
  return EventRoute::ourApp;
}

bool Keyboard::routeToHotKey(const KeyEvent& event) {
  if (event.type() != EventType::keyDown && event.type() != EventType::keyUp) return false;
  const std::uint32_t code = event.keyCode();
  std::optional<HotKeyEvent> fire;
  {
    auto state = state_.lock();
    if (event.type() == EventType::keyDown) {
      const std::uint32_t bits = carbonModifiersOf(event.modifierFlags());
      auto it = std::find_if(state->hotKeys.begin(), state->hotKeys.end(), [&](const auto& item) {
        const auto& key = item.second.key;
        return key.keyCode == code && matchingBits(key.modifiers) == bits;
      });
      if (it == state->hotKeys.end()) return false;
      // An auto-repeat of a held hot key is consumed without a second press.
      if (event.isARepeat() && it->second.down) return true;
      it->second.down = true;
      fire = HotKeyEvent{kEventClassKeyboard, kEventHotKeyPressed, it->second.key.id,
                         event.timestamp()};
    } else {
      // Matches on the key code and the down mark, not on modifiers: if Command is let go before
      // the key, the release must still reach the handlers and clear down.
      auto it = std::find_if(state->hotKeys.begin(), state->hotKeys.end(), [&](const auto& item) {
        return item.second.down && item.second.key.keyCode == code;
      });
      if (it == state->hotKeys.end()) return false;
      it->second.down = false;
      fire = HotKeyEvent{kEventClassKeyboard, kEventHotKeyReleased, it->second.key.id,
                         event.timestamp()};
    }
  }
  // Runs outside the lock. The event counts as consumed even if no handler takes it.
  runHotKeyHandlers(*fire);
  return true;
}

void Keyboard::runHotKeyHandlers(const HotKeyEvent& hotKeyEvent) {
  std::vector<std::shared_ptr<HotKeyHandler>> chosen;
  {
    auto state = state_.lock();
    const EventTypeSpec kind{hotKeyEvent.eventClass, hotKeyEvent.eventKind};
    for (const auto& [ref, entry] : state->handlers) {
      if (std::find(entry.kinds.begin(), entry.kinds.end(), kind) != entry.kinds.end()) {
        chosen.push_back(entry.handler);
      }
    }
  }
  // Like the event target's chain: stop at the first handler that takes the event.
  for (const auto& handler : chosen) {
    if ((*handler)(hotKeyEvent) != CarbonStatus::eventNotHandledErr) return;
  }
}

void Keyboard::runGlobalMonitors(const KeyEvent& event) {
  std::vector<std::pair<MonitorToken, std::shared_ptr<GlobalMonitor>>> chosen;
  {
    auto state = state_.lock();
    const bool keyEvent = event.hasKeyCode();
    // Without trust, an event that has a key code reaches no global monitor at all, whatever the
    // masks say.
    if (keyEvent && !state->trusted) return;
    for (const auto& [token, entry] : state->globalMonitors) {
      if (entry.mask & eventMaskFor(event.type())) chosen.emplace_back(token, entry.handler);
    }
  }
  for (const auto& [token, handler] : chosen) {
    // Checked again before each call, since an earlier monitor may have removed this one after the
    // list was made.
    if (globalMonitorAlive(token)) (*handler)(event);
  }
}

std::optional<KeyEvent> Keyboard::runLocalMonitors(KeyEvent event) {
  // A snapshot of tokens: a monitor added during the dispatch first sees the next event. Masks are
  // not filtered here because the event's type may change on the way.
  std::vector<std::pair<MonitorToken, std::shared_ptr<LocalMonitor>>> all;
  {
    auto state = state_.lock();
    for (const auto& [token, entry] : state->localMonitors) all.emplace_back(token, entry.handler);
  }
  for (const auto& [token, handler] : all) {
    EventMask mask = 0;
    {
      auto state = state_.lock();
      auto it = state->localMonitors.find(token);
      // The monitor was removed by now, so it is skipped and the event goes on unchanged.
      if (it == state->localMonitors.end()) continue;
      mask = it->second.mask;
    }
    // A replaced event is matched against later monitors by its new type.
    if (!(mask & eventMaskFor(event.type()))) continue;
    auto next = (*handler)(event);
    if (!next) return std::nullopt;
    event = *next;
  }
  return event;
}

bool Keyboard::globalMonitorAlive(MonitorToken token) const {
  auto state = state_.lock();
  return state->globalMonitors.count(token) != 0;
}

}  // namespace tavrin::platform
