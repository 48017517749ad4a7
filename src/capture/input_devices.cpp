/*
 * Reads the audio inputs from AudioSystem and answers lookups on them by uid, by id and by
 * transport. available() is the base: inputDevices adds the transport flags to its entries, and
 * the label and name functions search it. In lookups by uid, an empty uid stands for the system
 * default. System calls report success as status 0, and failures come back as an empty list, no
 * value or a fixed label; only requireDevice throws.
 */
#include "capture/input_devices.h"

#include <algorithm>
#include <cstdio>

#include "foundation/diagnostics_log.h"
#include "foundation/errors.h"
#include "platform/audio/audio_system.h"
#include "platform/unicode.h"

namespace tavrin {

using namespace platform;

std::vector<MicrophoneChoice> MicrophoneChoice::available() {
  AudioSystem& system = AudioSystem::shared();
  std::vector<AudioObjectID> ids;
  if (system.deviceIDs(ids) != 0) return {};
  std::vector<MicrophoneChoice> choices;
  for (auto id : ids) {
    std::uint32_t size = 0;
    // A device without input streams, such as a pure output, reports size 0 and is left out.
    if (system.inputStreamsSize(id, size) != 0 || size == 0) continue;
    MicrophoneChoice choice{id, "", ""};
    if (system.deviceUID(id, choice.uid) != 0) continue;
    if (system.deviceName(id, choice.name) != 0) continue;
    choices.push_back(std::move(choice));
  }
  // The stable sort keeps devices with equal names in the order the system gave them.
  std::stable_sort(choices.begin(), choices.end(), [](const auto& a, const auto& b) {
    return naturalCompare(a.name, b.name) < 0;
  });
  return choices;
}

std::vector<InputDevice> MicrophoneChoice::inputDevices() {
  std::vector<InputDevice> devices;
  for (const auto& choice : available()) {
    // A failed transport read leaves both flags false, but the device stays in the list.
    const auto transport = transportType(choice.id);
    devices.push_back({choice.id, choice.uid, choice.name,
                       transport && *transport == kTransportBuiltIn, isBluetooth(transport)});
  }
  return devices;
}

std::optional<std::uint32_t> MicrophoneChoice::defaultInputID() {
  AudioObjectID id = 0;
  // Id 0 is the audio system's "no object" value, so a successful read can still mean that there
  // is no default input.
  if (AudioSystem::shared().defaultInputDevice(id) != 0 || id == 0) return std::nullopt;
  return id;
}

bool MicrophoneChoice::serviceRunning() { return AudioSystem::shared().serviceRunning(); }

std::optional<std::uint32_t> MicrophoneChoice::transportType(std::uint32_t id) {
  std::uint32_t code = 0;
  if (AudioSystem::shared().transportType(id, code) != 0) return std::nullopt;
  return code;
}

std::string MicrophoneChoice::transportName(std::optional<std::uint32_t> code) {
  if (!code) return "unknown";
  switch (*code) {
    case kTransportBluetoothLE: return "bluetooth-le";
    case kTransportBuiltIn: return "built-in";
    case kTransportBluetooth: return "bluetooth";
    case kTransportContinuityWired:
    case kTransportContinuityWireless: return "continuity";
    case kTransportAggregate: return "aggregate";
    case kTransportUSB: return "usb";
    case kTransportVirtual: return "virtual";
    default: break;
  }
  char text[16];
  // A code without a name is shown as eight hex digits: 42 becomes 0x0000002a. That is ten
  // characters and a terminator, which fit in the buffer.
  std::snprintf(text, sizeof text, "0x%08x", *code);
  return text;
}

bool MicrophoneChoice::isBluetooth(std::optional<std::uint32_t> code) {
  return code && (*code == kTransportBluetooth || *code == kTransportBluetoothLE);
}

bool nameMentionsMicrophone(const std::string& name) {
  return foldCase(name).find(foldCase("microphone")) != std::string::npos;
}

// A built-in input whose name mentions a microphone goes before the others: of "Line In" and
// "Internal Microphone" the second is taken. Without such a name the first built-in in the given
// order is used. Transports are read now, and a device whose read fails does not count as
// built-in.
std::optional<MicrophoneChoice> MicrophoneChoice::builtIn(const std::vector<MicrophoneChoice>& choices) {
  std::vector<MicrophoneChoice> builtIns;
  for (const auto& c : choices) {
    if (transportType(c.id) == kTransportBuiltIn) builtIns.push_back(c);
  }
  for (const auto& c : builtIns) {
    if (nameMentionsMicrophone(c.name)) return c;
  }
  if (!builtIns.empty()) return builtIns.front();
  return std::nullopt;
}

std::optional<std::uint32_t> MicrophoneChoice::deviceID(const std::string& uid,
                                                        const std::vector<MicrophoneChoice>& choices) {
  // The empty uid goes straight to the system default without looking at choices. An unknown uid
  // gives nothing rather than the default, so a caller can tell that the selected device is gone.
  if (uid.empty()) return defaultInputID();
  for (const auto& c : choices) {
    if (c.uid == uid) return c.id;
  }
  return std::nullopt;
}

// An empty uid throws as well when the system has no default input.
std::uint32_t MicrophoneChoice::requireDevice(const std::string& uid) {
  if (auto id = deviceID(uid)) return *id;
  throw DomainError("VemoInput", 1, "Selected microphone is unavailable; choose another input");
}

// Names go through DiagnosticsLog::deviceLabel before they are returned. A selected device that is
// not in the list gives "selected-unavailable"; a default that cannot be read or is not in the
// list gives "default:unknown".
std::string inputDeviceLabel(const std::string& uid) {
  const auto choices = MicrophoneChoice::available();
  if (!uid.empty()) {
    for (const auto& c : choices) {
      if (c.uid == uid) return DiagnosticsLog::deviceLabel(c.name);
    }
    return "selected-unavailable";
  }
  AudioObjectID id = 0;
  if (AudioSystem::shared().defaultInputDevice(id) != 0) return "default:unknown";
  for (const auto& c : choices) {
    if (c.id == id) return "default:" + DiagnosticsLog::deviceLabel(c.name);
  }
  return "default:unknown";
}

// Follows the same lookup as inputDeviceLabel, but returns the name unchanged, and nothing where
// the label would say unavailable or unknown.
std::optional<std::string> inputDeviceName(const std::string& uid) {
  const auto choices = MicrophoneChoice::available();
  if (!uid.empty()) {
    for (const auto& c : choices) {
      if (c.uid == uid) return c.name;
    }
    return std::nullopt;
  }
  AudioObjectID id = 0;
  if (AudioSystem::shared().defaultInputDevice(id) != 0) return std::nullopt;
  for (const auto& c : choices) {
    if (c.id == id) return c.name;
  }
  return std::nullopt;
}

}  // namespace tavrin
