// AppleEventDescriptor: the value a script gives back — null, a Boolean, an
// integer, a real, a text or a list of descriptors (items numbered from 1, as
// the script language counts). An immutable value type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavrin {

class AppleEventDescriptor {
 public:
  enum class Kind { null, boolean, integer, real, text, list };

  AppleEventDescriptor() = default;  // null
  static AppleEventDescriptor boolean(bool value);
  static AppleEventDescriptor integer(std::int64_t value);
  static AppleEventDescriptor real(double value);
  static AppleEventDescriptor text(std::string value);
  static AppleEventDescriptor list(std::vector<AppleEventDescriptor> items);

  Kind kind() const;
  bool isList() const { return kind() == Kind::list; }
  std::size_t numberOfItems() const;
  // Item `index` counted from 1; null when out of range or not a list.
  AppleEventDescriptor item(std::size_t index) const;

  // Text of a text, or of a number written in decimal; nothing otherwise.
  std::optional<std::string> stringValue() const;
  // A Boolean; integers are true when not zero; nothing for other kinds.
  std::optional<bool> booleanValue() const;
  // A number as a double; nothing for other kinds.
  std::optional<double> doubleValue() const;
  // Coerced to a 32-bit integer: numbers truncated and clamped, decimal texts
  // read, Booleans 1 or 0; 0 when nothing fits.
  std::int32_t int32Value() const;

  bool operator==(const AppleEventDescriptor&) const = default;

 private:
  using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string,
                             std::vector<AppleEventDescriptor>>;
  explicit AppleEventDescriptor(Value value) : value_(std::move(value)) {}
  Value value_;
};

}  // namespace tavrin
