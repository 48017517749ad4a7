// MicrophoneMenu: what the settings window's microphone pop-up lists and
// whether its built-in-over-Bluetooth note shows. Items are "System default"
// first, then every available input by name (none in preview runs), then a
// chosen microphone that is not connected, under its remembered name with
// " (not connected)", so the choice stays visible. Device lists are read on
// every call. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/input_devices.h"

namespace tavrin {

struct MicrophoneMenuItem {
  std::string uid;  // empty: the system default
  std::string title;
  bool operator==(const MicrophoneMenuItem&) const = default;
};

class MicrophoneMenu {
 public:
  static constexpr const char* systemDefault = "System default";
  static constexpr const char* notConnected = " (not connected)";
  static constexpr const char* ruleNote = "Using this Mac's microphone while Bluetooth headphones are connected.";

  struct Hooks {
    std::function<std::vector<MicrophoneChoice>()> available;  // none: the audio system's inputs
    std::function<std::string()> chosenUID;                    // "microphoneUID"; none: empty
    std::function<std::string()> chosenName;                   // the remembered name of the choice
    // Whether input resolution picks the built-in microphone over a Bluetooth default.
    std::function<bool(const std::optional<std::vector<InputDevice>>& devices,
                       std::optional<std::uint32_t> defaultID)>
        builtInOverBluetoothInEffect;
    std::function<bool()> previewOnly;  // none: false
  };

  explicit MicrophoneMenu(Hooks hooks);

  std::vector<MicrophoneMenuItem> items() const;
  // In preview runs the machine's devices are not read: only a given list counts.
  bool ruleNoteShown(const std::optional<std::vector<InputDevice>>& devices = std::nullopt,
                     std::optional<std::uint32_t> defaultID = std::nullopt) const;

 private:
  bool preview() const { return hooks_.previewOnly && hooks_.previewOnly(); }

  Hooks hooks_;
};

}  // namespace tavrin
