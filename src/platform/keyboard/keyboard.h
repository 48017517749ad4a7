// The system keyboard as the application sees it: system-wide hot keys with
// their status codes and event handlers, global and local event monitors, and
// one injection point (`post`) through which tests and the stand-in desktop
// deliver key and mouse-button events.
//
// Routing of a posted event, in the order the real system applies it:
//  1. Hot keys. A key-down whose key code and modifiers (Command, Shift,
//     Option, Control; Caps Lock ignored) equal a registered hot key is
//     consumed: handlers installed for (keyboard, hot key pressed) run, and the
//     matching key-up later runs (keyboard, hot key released). Auto-repeats of
//     a held hot key are consumed silently. Nothing else sees these events.
//  2. Our application inactive: the event goes to another application. Global
//     monitors whose mask holds its type get a copy first; key events reach
//     them only while the process is trusted for Accessibility (mouse events
//     always do).
//  3. Our application active: local monitors run in the order they were
//     added; each may pass the event on, replace it or swallow it. What is
//     left reaches our application (the app sink).
// Handlers and monitors run synchronously on the posting thread; they may add
// or remove hot keys and monitors while they run. A monitor removed during a
// dispatch is not called afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/guarded.h"
#include "platform/keyboard/hot_key_grabber.h"
#include "platform/keyboard/key_event.h"

namespace tavrin::platform {

using OSStatus = std::int32_t;

namespace CarbonStatus {
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;
inline constexpr OSStatus eventNotHandledErr = -9874;
inline constexpr OSStatus eventHotKeyExistsErr = -9878;
inline constexpr OSStatus eventHotKeyInvalidErr = -9879;
}  // namespace CarbonStatus

// Modifier bits of hot-key registration.
namespace CarbonModifier {
inline constexpr std::uint32_t cmdKey = 0x100;
inline constexpr std::uint32_t shiftKey = 0x200;
inline constexpr std::uint32_t alphaLock = 0x400;
inline constexpr std::uint32_t optionKey = 0x800;
inline constexpr std::uint32_t controlKey = 0x1000;
inline constexpr std::uint32_t all = cmdKey | shiftKey | alphaLock | optionKey | controlKey;
}  // namespace CarbonModifier

constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr std::uint32_t kEventClassKeyboard = fourCharCode("keyb");
inline constexpr std::uint32_t kEventHotKeyPressed = 5;
inline constexpr std::uint32_t kEventHotKeyReleased = 6;
// Virtual key codes run from 0 to 127; others are refused with paramErr.
inline constexpr std::uint32_t kMaxVirtualKeyCode = 127;

// The Carbon modifier bits held in an event's modifier-flag word.
std::uint32_t carbonModifiersOf(std::uint64_t modifierFlags);

struct HotKeyID {
  std::uint32_t signature = 0;
  std::uint32_t id = 0;
  bool operator==(const HotKeyID&) const = default;
};

struct EventTypeSpec {
  std::uint32_t eventClass = 0;
  std::uint32_t eventKind = 0;
  bool operator==(const EventTypeSpec&) const = default;
};

// One hot-key event handed to a handler. `hotKeyID` is its direct-object
// parameter; a handler must cope with it missing.
struct HotKeyEvent {
  std::uint32_t eventClass = kEventClassKeyboard;
  std::uint32_t eventKind = kEventHotKeyPressed;
  std::optional<HotKeyID> hotKeyID;
  double timestamp = 0;
};

using HotKeyRef = std::uint64_t;        // 0 is never a valid reference
using EventHandlerRef = std::uint64_t;  // 0 is never a valid reference
using MonitorToken = std::uint64_t;     // 0 is never a valid token
using HotKeyHandler = std::function<OSStatus(const HotKeyEvent&)>;
using GlobalMonitor = std::function<void(const KeyEvent&)>;
// Returns the event to pass on (possibly changed) or nothing to swallow it.
using LocalMonitor = std::function<std::optional<KeyEvent>(const KeyEvent&)>;

struct HotKeyRegistration {
  OSStatus status = CarbonStatus::noErr;
  HotKeyRef ref = 0;  // 0 unless status is noErr
};

struct RegisteredHotKey {
  HotKeyRef ref = 0;
  std::uint32_t keyCode = 0;
  std::uint32_t modifiers = 0;
  HotKeyID id;
};

// Where a posted event ended.
enum class EventRoute {
  hotKey,     // consumed by a registered hot key
  swallowed,  // a local monitor swallowed it
  ourApp,     // reached our application's windows
  otherApp,   // went to another application
};

class Keyboard {
 public:
  explicit Keyboard(Clock& clock = Clock::system());
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // The process-wide keyboard (system clock).
  static Keyboard& shared();

  // --- Hot keys ---
  // paramErr for a key code above 127 or modifier bits outside CarbonModifier::all;
  // eventHotKeyExistsErr when the combination is already taken (by us or by
  // another application, see claimSystemHotKey).
  HotKeyRegistration registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                         HotKeyID id, std::uint32_t options = 0);
  // eventHotKeyInvalidErr for an unknown reference.
  OSStatus unregisterEventHotKey(HotKeyRef ref);
  std::vector<RegisteredHotKey> registeredHotKeys() const;

  // Installs a handler on the application event target for the given event kinds.
  EventHandlerRef installEventHandler(std::vector<EventTypeSpec> kinds, HotKeyHandler handler);
  OSStatus removeEventHandler(EventHandlerRef ref);

  // Puts the desktop's key grabs behind the hot keys (none: the stand-in
  // registry only). The grabber must outlive its installation. Returns the
  // grabber it replaces, for an installer to put back.
  HotKeyGrabber* setHotKeyGrabber(HotKeyGrabber* grabber);

  // Test setting: another application holds this combination.
  void claimSystemHotKey(std::uint32_t keyCode, std::uint32_t modifiers);
  void releaseSystemHotKey(std::uint32_t keyCode, std::uint32_t modifiers);

  // --- Monitors ---
  MonitorToken addGlobalMonitor(EventMask mask, GlobalMonitor handler);
  MonitorToken addLocalMonitor(EventMask mask, LocalMonitor handler);
  // Unknown or already removed tokens are ignored.
  void removeMonitor(MonitorToken token);
  std::size_t globalMonitorCount() const;
  std::size_t localMonitorCount() const;

  // --- State a test or the stand-in desktop sets ---
  void setAppActive(bool active);
  bool isAppActive() const;
  // Whether the process is trusted for Accessibility (key events reach global monitors).
  void setAccessibilityTrusted(bool trusted);
  bool isAccessibilityTrusted() const;
  // Receivers of the events that reach our application or another one. The
  // other application's receiver it replaces is returned, for an installer
  // to put back.
  void setAppSink(std::function<void(const KeyEvent&)> sink);
  std::function<void(const KeyEvent&)> setOtherAppSink(std::function<void(const KeyEvent&)> sink);

  // --- Injection ---
  // Stamps an unstamped event with the keyboard's clock and routes it.
  EventRoute post(KeyEvent event);
  // An event this process makes itself (its paste keystroke): routed as any
  // other, while `postingOwnEvent()` tells those who watch the user's keys
  // (the shortcut's tap) that it is not the user's.
  EventRoute postOwn(KeyEvent event);
  static bool postingOwnEvent();

  Clock& clock() const { return clock_; }

 private:
  struct HotKeyEntry {
    RegisteredHotKey key;
    bool down = false;
  };
  struct HandlerEntry {
    std::vector<EventTypeSpec> kinds;
    std::shared_ptr<HotKeyHandler> handler;
  };
  struct GlobalEntry {
    EventMask mask;
    std::shared_ptr<GlobalMonitor> handler;
  };
  struct LocalEntry {
    EventMask mask;
    std::shared_ptr<LocalMonitor> handler;
  };

  bool routeToHotKey(const KeyEvent& event);
  void runHotKeyHandlers(const HotKeyEvent& hotKeyEvent);
  void runGlobalMonitors(const KeyEvent& event);
  std::optional<KeyEvent> runLocalMonitors(KeyEvent event);
  bool globalMonitorAlive(MonitorToken token) const;

  Clock& clock_;
  struct State {
    std::uint64_t nextRef = 1;
    std::map<HotKeyRef, HotKeyEntry> hotKeys;
    std::map<EventHandlerRef, HandlerEntry> handlers;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> systemHotKeys;
    std::map<MonitorToken, GlobalEntry> globalMonitors;
    std::map<MonitorToken, LocalEntry> localMonitors;
    bool appActive = false;
    bool trusted = false;
    std::function<void(const KeyEvent&)> appSink;
    std::function<void(const KeyEvent&)> otherAppSink;
    HotKeyGrabber* grabber = nullptr;
  };
  Guarded<State> state_;
};

}  // namespace tavrin::platform
