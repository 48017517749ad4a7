#include "platform/keyboard/keyboard.h"

#include <algorithm>

namespace tavrin::platform {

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
  if (keyCode > kMaxVirtualKeyCode || (modifiers & ~CarbonModifier::all) != 0) {
    return {CarbonStatus::paramErr, 0};
  }
  std::lock_guard lock(mutex_);
  const auto wanted = std::make_pair(keyCode, matchingBits(modifiers));
  for (const auto& [ref, entry] : hotKeys_) {
    if (entry.key.keyCode == keyCode && matchingBits(entry.key.modifiers) == wanted.second) {
      return {CarbonStatus::eventHotKeyExistsErr, 0};
    }
  }
  for (const auto& claimed : systemHotKeys_) {
    if (claimed == wanted) return {CarbonStatus::eventHotKeyExistsErr, 0};
  }
  const HotKeyRef ref = nextRef_++;
  hotKeys_[ref] = HotKeyEntry{RegisteredHotKey{ref, keyCode, modifiers, id}, false};
  return {CarbonStatus::noErr, ref};
}

OSStatus Keyboard::unregisterEventHotKey(HotKeyRef ref) {
  std::lock_guard lock(mutex_);
  return hotKeys_.erase(ref) ? CarbonStatus::noErr : CarbonStatus::eventHotKeyInvalidErr;
}

std::vector<RegisteredHotKey> Keyboard::registeredHotKeys() const {
  std::lock_guard lock(mutex_);
  std::vector<RegisteredHotKey> out;
  for (const auto& [ref, entry] : hotKeys_) out.push_back(entry.key);
  return out;
}

EventHandlerRef Keyboard::installEventHandler(std::vector<EventTypeSpec> kinds,
                                              HotKeyHandler handler) {
  std::lock_guard lock(mutex_);
  const EventHandlerRef ref = nextRef_++;
  handlers_[ref] = HandlerEntry{std::move(kinds), std::make_shared<HotKeyHandler>(std::move(handler))};
  return ref;
}

OSStatus Keyboard::removeEventHandler(EventHandlerRef ref) {
  std::lock_guard lock(mutex_);
  return handlers_.erase(ref) ? CarbonStatus::noErr : CarbonStatus::paramErr;
}

void Keyboard::claimSystemHotKey(std::uint32_t keyCode, std::uint32_t modifiers) {
  std::lock_guard lock(mutex_);
  systemHotKeys_.emplace_back(keyCode, matchingBits(modifiers));
}

void Keyboard::releaseSystemHotKey(std::uint32_t keyCode, std::uint32_t modifiers) {
  std::lock_guard lock(mutex_);
  std::erase(systemHotKeys_, std::make_pair(keyCode, matchingBits(modifiers)));
}

MonitorToken Keyboard::addGlobalMonitor(EventMask mask, GlobalMonitor handler) {
  std::lock_guard lock(mutex_);
  const MonitorToken token = nextRef_++;
  globalMonitors_[token] = GlobalEntry{mask, std::make_shared<GlobalMonitor>(std::move(handler))};
  return token;
}

MonitorToken Keyboard::addLocalMonitor(EventMask mask, LocalMonitor handler) {
  std::lock_guard lock(mutex_);
  const MonitorToken token = nextRef_++;
  localMonitors_[token] = LocalEntry{mask, std::make_shared<LocalMonitor>(std::move(handler))};
  return token;
}

void Keyboard::removeMonitor(MonitorToken token) {
  std::lock_guard lock(mutex_);
  globalMonitors_.erase(token);
  localMonitors_.erase(token);
}

std::size_t Keyboard::globalMonitorCount() const {
  std::lock_guard lock(mutex_);
  return globalMonitors_.size();
}

std::size_t Keyboard::localMonitorCount() const {
  std::lock_guard lock(mutex_);
  return localMonitors_.size();
}

void Keyboard::setAppActive(bool active) {
  std::lock_guard lock(mutex_);
  appActive_ = active;
}

bool Keyboard::isAppActive() const {
  std::lock_guard lock(mutex_);
  return appActive_;
}

void Keyboard::setAccessibilityTrusted(bool trusted) {
  std::lock_guard lock(mutex_);
  trusted_ = trusted;
}

bool Keyboard::isAccessibilityTrusted() const {
  std::lock_guard lock(mutex_);
  return trusted_;
}

void Keyboard::setAppSink(std::function<void(const KeyEvent&)> sink) {
  std::lock_guard lock(mutex_);
  appSink_ = std::move(sink);
}

void Keyboard::setOtherAppSink(std::function<void(const KeyEvent&)> sink) {
  std::lock_guard lock(mutex_);
  otherAppSink_ = std::move(sink);
}

EventRoute Keyboard::post(KeyEvent event) {
  if (!event.isStamped()) event.setTimestamp(clock_.now());
  if (routeToHotKey(event)) return EventRoute::hotKey;

  if (!isAppActive()) {
    runGlobalMonitors(event);
    std::function<void(const KeyEvent&)> sink;
    {
      std::lock_guard lock(mutex_);
      sink = otherAppSink_;
    }
    if (sink) sink(event);
    return EventRoute::otherApp;
  }

  auto passed = runLocalMonitors(event);
  if (!passed) return EventRoute::swallowed;
  std::function<void(const KeyEvent&)> sink;
  {
    std::lock_guard lock(mutex_);
    sink = appSink_;
  }
  if (sink) sink(*passed);
  return EventRoute::ourApp;
}

bool Keyboard::routeToHotKey(const KeyEvent& event) {
  if (event.type() != EventType::keyDown && event.type() != EventType::keyUp) return false;
  const std::uint32_t code = event.keyCode();
  std::optional<HotKeyEvent> fire;
  {
    std::lock_guard lock(mutex_);
    if (event.type() == EventType::keyDown) {
      const std::uint32_t bits = carbonModifiersOf(event.modifierFlags());
      auto it = std::find_if(hotKeys_.begin(), hotKeys_.end(), [&](const auto& item) {
        const auto& key = item.second.key;
        return key.keyCode == code && matchingBits(key.modifiers) == bits;
      });
      if (it == hotKeys_.end()) return false;
      // An auto-repeat of a held hot key is consumed without a second press.
      if (event.isARepeat() && it->second.down) return true;
      it->second.down = true;
      fire = HotKeyEvent{kEventClassKeyboard, kEventHotKeyPressed, it->second.key.id,
                         event.timestamp()};
    } else {
      auto it = std::find_if(hotKeys_.begin(), hotKeys_.end(), [&](const auto& item) {
        return item.second.down && item.second.key.keyCode == code;
      });
      if (it == hotKeys_.end()) return false;
      it->second.down = false;
      fire = HotKeyEvent{kEventClassKeyboard, kEventHotKeyReleased, it->second.key.id,
                         event.timestamp()};
    }
  }
  runHotKeyHandlers(*fire);
  return true;
}

void Keyboard::runHotKeyHandlers(const HotKeyEvent& hotKeyEvent) {
  std::vector<std::shared_ptr<HotKeyHandler>> chosen;
  {
    std::lock_guard lock(mutex_);
    const EventTypeSpec kind{hotKeyEvent.eventClass, hotKeyEvent.eventKind};
    for (const auto& [ref, entry] : handlers_) {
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
    std::lock_guard lock(mutex_);
    const bool keyEvent = event.hasKeyCode();
    if (keyEvent && !trusted_) return;
    for (const auto& [token, entry] : globalMonitors_) {
      if (entry.mask & eventMaskFor(event.type())) chosen.emplace_back(token, entry.handler);
    }
  }
  for (const auto& [token, handler] : chosen) {
    if (globalMonitorAlive(token)) (*handler)(event);
  }
}

std::optional<KeyEvent> Keyboard::runLocalMonitors(KeyEvent event) {
  std::vector<std::pair<MonitorToken, std::shared_ptr<LocalMonitor>>> all;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [token, entry] : localMonitors_) all.emplace_back(token, entry.handler);
  }
  for (const auto& [token, handler] : all) {
    EventMask mask = 0;
    {
      std::lock_guard lock(mutex_);
      auto it = localMonitors_.find(token);
      if (it == localMonitors_.end()) continue;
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
  std::lock_guard lock(mutex_);
  return globalMonitors_.count(token) != 0;
}

}  // namespace tavrin::platform
