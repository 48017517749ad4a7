// InputResolution: which input a take records from, decided from the chosen
// UID, the device list, the system default, the built-in-over-Bluetooth
// preference and avoided devices; and the ordered, distinct list of inputs to
// try when capture has to move. Pure functions of their inputs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/input_devices.h"
#include "foundation/diagnostic_value.h"

namespace tavrin {

struct InputResolution {
  enum class Source { chosen, systemDefault, avoided, builtInOverBluetooth };

  std::string uid;  // empty: the system default input (engine path)
  std::optional<std::uint32_t> deviceID;
  std::optional<std::string> name;
  Source source = Source::systemDefault;
  bool chosenMissing = false;
  bool operator==(const InputResolution&) const = default;

  static std::string rawValue(Source source);
  static std::optional<Source> sourceFrom(const std::string& raw);

  static InputResolution resolve(const std::string& chosenUID, const std::vector<InputDevice>& devices,
                                 std::optional<std::uint32_t> defaultID, bool builtInOverBluetooth,
                                 const std::function<bool(const InputDevice&)>& avoids);
  static std::vector<InputResolution> candidates(const InputResolution& first, const std::string& chosenUID,
                                                 const std::vector<InputDevice>& devices,
                                                 std::optional<std::uint32_t> defaultID,
                                                 bool builtInOverBluetooth);
  static std::optional<InputDevice> builtIn(const std::vector<InputDevice>& devices);
  // "input_source" = "builtin-over-bluetooth" for that source, else nothing.
  static DiagnosticFields inputSourceField(const InputResolution& resolution);
};

}  // namespace tavrin
