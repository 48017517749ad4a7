// A keyboard (or mouse-button) event as the application's event monitors see
// it. Numbers are the platform's own: event type numbers, virtual key codes and
// the 64-bit modifier-flag word with its device-dependent side bits; they are
// stored by the shortcut subsystem, so they must never be renumbered.
// Asking a non-key event for its key code, or a non-key-down/up event for its
// repeat flag, is a programming error and throws std::logic_error, as the
// platform does.
#pragma once

#include <cstdint>
#include <limits>

namespace tavrin::platform {

// Event type numbers.
enum class EventType : int {
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  keyDown = 10,
  keyUp = 11,
  flagsChanged = 12,
};

// A set of event types: bit n is event type n.
using EventMask = std::uint64_t;
constexpr EventMask eventMaskFor(EventType type) { return EventMask{1} << static_cast<int>(type); }

// Device-independent modifier flags (high word of the flag word).
namespace ModifierFlag {
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t numericPad = 0x200000;
inline constexpr std::uint64_t help = 0x400000;
inline constexpr std::uint64_t function = 0x800000;
inline constexpr std::uint64_t deviceIndependentMask = 0xFFFF0000;
}  // namespace ModifierFlag

// Device-dependent bits (low word): which physical modifier key is down.
namespace DeviceModifier {
inline constexpr std::uint64_t leftControl = 0x1;
inline constexpr std::uint64_t leftShift = 0x2;
inline constexpr std::uint64_t rightShift = 0x4;
inline constexpr std::uint64_t leftCommand = 0x8;
inline constexpr std::uint64_t rightCommand = 0x10;
inline constexpr std::uint64_t leftOption = 0x20;
inline constexpr std::uint64_t rightOption = 0x40;
inline constexpr std::uint64_t rightControl = 0x2000;
}  // namespace DeviceModifier

// Virtual key codes of an ANSI keyboard used by this layer and its tests.
namespace KeyCode {
inline constexpr std::uint16_t a = 0;
inline constexpr std::uint16_t s = 1;
inline constexpr std::uint16_t d = 2;
inline constexpr std::uint16_t q = 12;
inline constexpr std::uint16_t k = 40;
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t rightCommand = 54;
inline constexpr std::uint16_t command = 55;
inline constexpr std::uint16_t shift = 56;
inline constexpr std::uint16_t capsLock = 57;
inline constexpr std::uint16_t option = 58;
inline constexpr std::uint16_t control = 59;
inline constexpr std::uint16_t rightShift = 60;
inline constexpr std::uint16_t rightOption = 61;
inline constexpr std::uint16_t rightControl = 62;
inline constexpr std::uint16_t function = 63;
inline constexpr std::uint16_t f1 = 122;
inline constexpr std::uint16_t f5 = 96;
}  // namespace KeyCode

class KeyEvent {
 public:
  // Timestamps left unset are stamped by the keyboard when the event is posted.
  static constexpr double kUnstamped = std::numeric_limits<double>::quiet_NaN();

  static KeyEvent keyDown(std::uint16_t keyCode, std::uint64_t flags, bool isRepeat = false,
                          double timestamp = kUnstamped);
  static KeyEvent keyUp(std::uint16_t keyCode, std::uint64_t flags, double timestamp = kUnstamped);
  static KeyEvent flagsChanged(std::uint16_t keyCode, std::uint64_t flags,
                               double timestamp = kUnstamped);
  // A mouse-button event; `type` must be one of the four mouse types.
  static KeyEvent mouse(EventType type, std::uint64_t flags, double timestamp = kUnstamped);

  EventType type() const { return type_; }
  int typeNumber() const { return static_cast<int>(type_); }
  std::uint64_t modifierFlags() const { return flags_; }
  double timestamp() const { return timestamp_; }
  bool isStamped() const { return timestamp_ == timestamp_; }
  void setTimestamp(double seconds) { timestamp_ = seconds; }

  // True for key-down, key-up and flags-changed events.
  bool hasKeyCode() const;
  // Throws std::logic_error unless hasKeyCode().
  std::uint16_t keyCode() const;
  // Throws std::logic_error unless the event is a key-down or key-up.
  bool isARepeat() const;

  bool operator==(const KeyEvent&) const = default;

 private:
  KeyEvent(EventType type, std::uint16_t keyCode, std::uint64_t flags, bool isRepeat,
           double timestamp)
      : type_(type), keyCode_(keyCode), flags_(flags), repeat_(isRepeat), timestamp_(timestamp) {}

  EventType type_;
  std::uint16_t keyCode_;
  std::uint64_t flags_;
  bool repeat_;
  double timestamp_;
};

}  // namespace tavrin::platform
