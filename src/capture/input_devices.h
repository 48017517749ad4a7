// The application's view of the audio inputs: MicrophoneChoice (a device as
// offered to the user) and InputDevice (as input resolution sees it, with its
// transport classified). Lists are read from the audio system on every call,
// sorted by name the way the Finder sorts; failed reads drop just that device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct InputDevice {
  std::uint32_t id = 0;
  std::string uid;
  std::string name;
  bool builtIn = false;
  bool bluetooth = false;
  bool operator==(const InputDevice&) const = default;
};

struct MicrophoneChoice {
  std::uint32_t id = 0;
  std::string uid;
  std::string name;
  bool operator==(const MicrophoneChoice&) const = default;

  static std::vector<MicrophoneChoice> available();
  static std::vector<InputDevice> inputDevices();
  static std::optional<std::uint32_t> defaultInputID();
  // False while the sound server that supplies the devices is away.
  static bool serviceRunning();
  static std::optional<std::uint32_t> transportType(std::uint32_t id);
  static std::string transportName(std::optional<std::uint32_t> code);
  static bool isBluetooth(std::optional<std::uint32_t> code);
  static std::optional<MicrophoneChoice> builtIn(const std::vector<MicrophoneChoice>& choices);
  static std::optional<MicrophoneChoice> builtIn() { return builtIn(available()); }
  static std::optional<std::uint32_t> deviceID(const std::string& uid,
                                               const std::vector<MicrophoneChoice>& choices);
  static std::optional<std::uint32_t> deviceID(const std::string& uid) { return deviceID(uid, available()); }
  // Throws "Selected microphone is unavailable; choose another input" (VemoInput, 1).
  static std::uint32_t requireDevice(const std::string& uid);
};

// Labels for log lines and names for texts (thread-safe; no controller state).
std::string inputDeviceLabel(const std::string& uid);
std::optional<std::string> inputDeviceName(const std::string& uid);

// Case-insensitive "contains microphone", shared by both built-in rules.
bool nameMentionsMicrophone(const std::string& name);

}  // namespace tavrin
