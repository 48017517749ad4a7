// AudioSystem: the machine's audio devices as the application observes them.
// A registry of devices with the properties the application reads (id, UID,
// name, transport, input channels, nominal rate, the default input), queried
// like the platform's audio objects: each read returns a status and fails for
// an unknown device or a property the device will not give. Property
// listeners are called on a notification thread of their own, never on the
// caller's. Devices are backed by signal sources; a device may stop
// delivering audio after a while, or unplug itself.
//
// Tests build their own system; the program uses `shared()`, which reads the
// JSON description named by TAVRIN_AUDIO_DEVICES (see `fromDescription`).
// Audio threads of units on this system follow its clock: with a manual clock
// they render on the thread that advances it, so tests never sleep.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_format.h"
#include "platform/audio/signal_source.h"
#include "platform/clock.h"
#include "platform/guarded.h"
#include "platform/json.h"
#include "platform/result.h"

namespace tavrin::platform {

constexpr std::uint32_t fourCC(const char (&code)[5]) {
  return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
         (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

inline constexpr AudioObjectID kAudioObjectSystemObject = 1;
inline constexpr std::uint32_t kAudioObjectPropertyScopeGlobal = fourCC("glob");
inline constexpr std::uint32_t kAudioObjectPropertyScopeInput = fourCC("inpt");
inline constexpr std::uint32_t kAudioObjectPropertyElementMain = 0;
inline constexpr std::uint32_t kAudioHardwarePropertyDevices = fourCC("dev#");
inline constexpr std::uint32_t kAudioHardwarePropertyDefaultInputDevice = fourCC("dIn ");
inline constexpr std::uint32_t kAudioDevicePropertyStreams = fourCC("stm#");
inline constexpr std::uint32_t kAudioDevicePropertyDeviceUID = fourCC("uid ");
inline constexpr std::uint32_t kAudioObjectPropertyName = fourCC("lnam");
inline constexpr std::uint32_t kAudioDevicePropertyTransportType = fourCC("tran");
inline constexpr std::uint32_t kAudioDevicePropertyNominalSampleRate = fourCC("nsrt");
inline constexpr std::uint32_t kAudioDevicePropertyStreamFormat = fourCC("sfmt");

inline constexpr std::uint32_t kTransportBuiltIn = fourCC("bltn");
inline constexpr std::uint32_t kTransportBluetooth = fourCC("blue");
inline constexpr std::uint32_t kTransportBluetoothLE = fourCC("blea");
inline constexpr std::uint32_t kTransportUSB = fourCC("usb ");
inline constexpr std::uint32_t kTransportVirtual = fourCC("virt");
inline constexpr std::uint32_t kTransportAggregate = fourCC("grup");
inline constexpr std::uint32_t kTransportContinuityWired = fourCC("ccwd");
inline constexpr std::uint32_t kTransportContinuityWireless = fourCC("ccwl");

inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = 2003332927;  // 'who?'
inline constexpr OSStatus kAudioHardwareBadObjectError = 560947818;         // '!obj'
inline constexpr OSStatus kAudioHardwareIllegalOperationError = 1852797029; // 'nope'
inline constexpr OSStatus kAudioHardwareNotRunningError = 1937010544;       // 'stop'

struct PropertyAddress {
  std::uint32_t selector = 0;
  std::uint32_t scope = kAudioObjectPropertyScopeGlobal;
  std::uint32_t element = kAudioObjectPropertyElementMain;
};

using PropertyListenerProc = OSStatus (*)(AudioObjectID object, std::uint32_t count,
                                          const PropertyAddress* addresses, void* client);

struct DeviceDescription {
  AudioObjectID id = 0;
  std::string uid;
  std::string name;
  std::optional<std::uint32_t> transport;  // nothing: the transport read fails
  std::uint32_t inputChannels = 1;         // 0: output only
  double sampleRate = 48000;
  std::shared_ptr<SignalSource> source;    // nothing: silence
  // Seconds of delivered audio after which the device stops calling back.
  std::optional<double> stopsAfter;
  // Seconds of delivered audio after which the device unplugs itself.
  std::optional<double> diesAfter;
  bool uidReadable = true;
  bool nameReadable = true;
};

class AudioSystem {
 public:
  explicit AudioSystem(Clock* clock = nullptr);
  ~AudioSystem();
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

  // The process-wide system (or the one a test installed with SharedAudioSystemOverride).
  static AudioSystem& shared();
  // The devices a person's run describes in a JSON file (the start-up reads
  // its name once); set before `shared()` is first used. None: no devices.
  static void describeProcessDevices(std::optional<std::filesystem::path> file);
  // Builds a system from a description:
  // {"default": uid, "devices": [{"id", "uid", "name", "transport" (name or four
  //  characters), "channels", "rate", "signal": {"kind": "sine"|"silence"|"file",
  //  "frequency", "amplitude", "level", "path", "loop" (a file: true by default, false plays it
  //  once and then silence)}, "stopsAfter", "diesAfter"}]}.
  // A description that cannot be used fails with the reason (audio domain).
  static Result<std::unique_ptr<AudioSystem>> fromDescription(const Json& description, Clock* clock = nullptr);
  static Result<std::unique_ptr<AudioSystem>> fromFile(const std::filesystem::path& path, Clock* clock = nullptr);

  Clock& clock() const { return *clock_; }

  // ---- Changing the machine (tests, descriptions) ----
  void addDevice(DeviceDescription device);
  // Unplugs a device; when it was the default, the first remaining input becomes it.
  void removeDevice(AudioObjectID id);
  void setDefaultInput(std::optional<AudioObjectID> id);
  // The device changes its own format (e.g. 48 kHz to 44.1 kHz).
  void setDeviceFormat(AudioObjectID id, double rate, std::uint32_t channels);
  // Makes the default-input query fail.
  void setDefaultQueryFails(bool fails);
  // Whether the service that supplies the devices (the sound server) runs;
  // true until its owner says otherwise. Its devices are gone while it is away.
  void setServiceRunning(bool running);

  // ---- Reading properties ----
  OSStatus deviceIDs(std::vector<AudioObjectID>& ids) const;
  OSStatus inputStreamsSize(AudioObjectID id, std::uint32_t& size) const;
  OSStatus deviceUID(AudioObjectID id, std::string& uid) const;
  OSStatus deviceName(AudioObjectID id, std::string& name) const;
  OSStatus transportType(AudioObjectID id, std::uint32_t& transport) const;
  OSStatus defaultInputDevice(AudioObjectID& id) const;
  OSStatus nominalSampleRate(AudioObjectID id, double& rate) const;
  OSStatus inputChannels(AudioObjectID id, std::uint32_t& channels) const;
  bool deviceAlive(AudioObjectID id) const;
  bool serviceRunning() const;

  // ---- What units use ----
  // The device's source and delivery limits; false when the device is gone.
  bool deviceSnapshot(AudioObjectID id, DeviceDescription& out) const;
  // A unit reports the seconds it delivered; a dying device unplugs itself here.
  void deviceDelivered(AudioObjectID id, double seconds);

  // ---- Listeners (called on the notification thread) ----
  OSStatus addPropertyListener(AudioObjectID object, const PropertyAddress& address,
                               PropertyListenerProc proc, void* client);
  OSStatus removePropertyListener(AudioObjectID object, const PropertyAddress& address,
                                  PropertyListenerProc proc, void* client);
  // Blocks until every notification posted so far was delivered.
  void waitForNotifications();

 private:
  struct Listener {
    AudioObjectID object;
    std::uint32_t selector;
    PropertyListenerProc proc;
    void* client;
  };
  struct Device {
    DeviceDescription description;
    double delivered = 0;
  };
  struct Machine {
    std::vector<Device> devices;
    std::optional<AudioObjectID> defaultInput;
    bool defaultFails = false;
    bool serviceRunning = true;
    const Device* find(AudioObjectID id) const;
  };
  struct Notifications {
    std::deque<std::vector<std::uint32_t>> queue;
    std::uint64_t posted = 0;
    std::uint64_t delivered = 0;
    bool stopping = false;
  };
  void notify(std::vector<std::uint32_t> selectors);
  void notificationLoop();

  Clock* clock_;
  Guarded<Machine> machine_;
  // Held while a listener runs, so a removal waits for it.
  Guarded<std::vector<Listener>, std::recursive_mutex> listeners_;
  Guarded<Notifications> notifications_;
  std::condition_variable notificationsChanged_;
  std::thread thread_;
};

// Installs a system as `AudioSystem::shared()` for its lifetime (tests, self-tests).
class SharedAudioSystemOverride {
 public:
  explicit SharedAudioSystemOverride(AudioSystem& system);
  ~SharedAudioSystemOverride();
  SharedAudioSystemOverride(const SharedAudioSystemOverride&) = delete;
  SharedAudioSystemOverride& operator=(const SharedAudioSystemOverride&) = delete;

 private:
  AudioSystem* previous_;
};

// Transport names of descriptions ("built-in", "bluetooth", ...) to codes.
std::optional<std::uint32_t> transportCode(const std::string& name);

}  // namespace tavrin::platform
