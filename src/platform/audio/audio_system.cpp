#include "platform/audio/audio_system.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tavrin::platform {

namespace {

std::atomic<AudioSystem*> overrideSystem{nullptr};

// Set once at start-up, before the process's devices are first asked for.
std::optional<std::filesystem::path>& describedDevices() {
  static std::optional<std::filesystem::path> file;
  return file;
}

AudioSystem& processSystem() {
  static AudioSystem* system = [] {
    if (const auto& path = describedDevices(); path && !path->empty()) {
      std::string error;
      if (auto loaded = AudioSystem::fromFile(*path, error)) return loaded.release();
    }
    return new AudioSystem();
  }();
  return *system;
}

}  // namespace

void AudioSystem::describeProcessDevices(std::optional<std::filesystem::path> file) {
  describedDevices() = std::move(file);
}

AudioSystem::AudioSystem(Clock* clock) : clock_(clock ? clock : &Clock::system()) {
  thread_ = std::thread([this] { notificationLoop(); });
}

AudioSystem::~AudioSystem() {
  {
    std::lock_guard lock(queueMutex_);
    stopping_ = true;
  }
  queueChanged_.notify_all();
  thread_.join();
}

AudioSystem& AudioSystem::shared() {
  if (auto* system = overrideSystem.load()) return *system;
  return processSystem();
}

SharedAudioSystemOverride::SharedAudioSystemOverride(AudioSystem& system)
    : previous_(overrideSystem.exchange(&system)) {}

SharedAudioSystemOverride::~SharedAudioSystemOverride() { overrideSystem.store(previous_); }

std::optional<std::uint32_t> transportCode(const std::string& name) {
  static const std::map<std::string, std::uint32_t> names = {
      {"built-in", kTransportBuiltIn},   {"bluetooth", kTransportBluetooth},
      {"bluetooth-le", kTransportBluetoothLE}, {"usb", kTransportUSB},
      {"virtual", kTransportVirtual},    {"aggregate", kTransportAggregate},
      {"continuity", kTransportContinuityWireless}};
  if (auto it = names.find(name); it != names.end()) return it->second;
  if (name.size() == 4) {
    return (std::uint32_t(std::uint8_t(name[0])) << 24) | (std::uint32_t(std::uint8_t(name[1])) << 16) |
           (std::uint32_t(std::uint8_t(name[2])) << 8) | std::uint32_t(std::uint8_t(name[3]));
  }
  return std::nullopt;
}

namespace {

std::shared_ptr<SignalSource> sourceFrom(const Json& signal, const std::filesystem::path& base,
                                         std::string& error) {
  if (!signal.is_object()) return std::make_shared<SilenceSource>();
  const std::string kind = signal.value("kind", std::string("silence"));
  if (kind == "sine") {
    return std::make_shared<SineSource>(signal.value("frequency", 440.0),
                                        float(signal.value("amplitude", 0.5)));
  }
  if (kind == "silence") return std::make_shared<SilenceSource>(float(signal.value("level", 0.0)));
  if (kind == "file") {
    std::filesystem::path path = signal.value("path", std::string());
    if (path.is_relative()) path = base / path;
    const auto loopFlag = signal.find("loop");
    if (loopFlag != signal.end() && !loopFlag->is_boolean()) {
      error = "signal \"loop\" must be true or false";
      return nullptr;
    }
    const bool loop = loopFlag == signal.end() || loopFlag->get<bool>();
    auto source = FileSource::load(path, error, loop ? FilePlayback::loop : FilePlayback::once);
    return source ? std::shared_ptr<SignalSource>(std::move(source)) : nullptr;
  }
  error = "unknown signal kind \"" + kind + "\"";
  return nullptr;
}

bool deviceFrom(const Json& item, const std::filesystem::path& base, DeviceDescription& device,
                std::string& error) {
  if (!item.is_object() || !item.contains("id") || !item["id"].is_number_unsigned()) {
    error = "every device needs a positive integer \"id\"";
    return false;
  }
  device.id = item["id"].get<AudioObjectID>();
  device.uid = item.value("uid", std::string());
  device.name = item.value("name", std::string());
  if (item.contains("transport")) {
    device.transport = transportCode(item.value("transport", std::string()));
    if (!device.transport) {
      error = "unknown transport of device " + std::to_string(device.id);
      return false;
    }
  } else {
    device.transport = kTransportUSB;
  }
  device.inputChannels = item.value("channels", 1u);
  device.sampleRate = item.value("rate", 48000.0);
  if (item.contains("stopsAfter")) device.stopsAfter = item.value("stopsAfter", 0.0);
  if (item.contains("diesAfter")) device.diesAfter = item.value("diesAfter", 0.0);
  device.source = sourceFrom(item.value("signal", Json()), base, error);
  if (!device.source) return false;
  if (!(device.sampleRate > 0) || device.inputChannels > 64) {
    error = "device " + std::to_string(device.id) + " has an unusable format";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<AudioSystem> AudioSystem::fromDescription(const Json& description, std::string& error,
                                                          Clock* clock) {
  if (!description.is_object() || !description.contains("devices") ||
      !description["devices"].is_array()) {
    error = "the description needs a \"devices\" array";
    return nullptr;
  }
  const std::filesystem::path base = description.value("baseFolder", std::string("."));
  auto system = std::make_unique<AudioSystem>(clock);
  for (const auto& item : description["devices"]) {
    DeviceDescription device;
    if (!deviceFrom(item, base, device, error)) return nullptr;
    if (device.id == kAudioObjectSystemObject || system->find(device.id)) {
      error = "device id " + std::to_string(device.id) + " is reserved or used twice";
      return nullptr;
    }
    system->devices_.push_back({device, 0});
  }
  const std::string defaultUID = description.value("default", std::string());
  for (const auto& device : system->devices_) {
    if (device.description.uid == defaultUID && device.description.inputChannels > 0) {
      system->default_ = device.description.id;
    }
  }
  return system;
}

std::unique_ptr<AudioSystem> AudioSystem::fromFile(const std::filesystem::path& path, std::string& error,
                                                   Clock* clock) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path.string();
    return nullptr;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto json = parseJsonObject(text.str());
  if (!json) {
    error = path.string() + " is not a JSON object";
    return nullptr;
  }
  if (!json->contains("baseFolder")) (*json)["baseFolder"] = path.parent_path().string();
  return fromDescription(*json, error, clock);
}

const AudioSystem::Device* AudioSystem::find(AudioObjectID id) const {
  for (const auto& device : devices_) {
    if (device.description.id == id) return &device;
  }
  return nullptr;
}

void AudioSystem::addDevice(DeviceDescription device) {
  {
    std::lock_guard lock(mutex_);
    devices_.erase(std::remove_if(devices_.begin(), devices_.end(),
                                  [&](const Device& d) { return d.description.id == device.id; }),
                   devices_.end());
    devices_.push_back({std::move(device), 0});
  }
  notify({kAudioHardwarePropertyDevices});
}

void AudioSystem::removeDevice(AudioObjectID id) {
  bool defaultMoved = false;
  {
    std::lock_guard lock(mutex_);
    const auto before = devices_.size();
    devices_.erase(std::remove_if(devices_.begin(), devices_.end(),
                                  [&](const Device& d) { return d.description.id == id; }),
                   devices_.end());
    if (devices_.size() == before) return;
    if (default_ == id) {
      default_.reset();
      for (const auto& d : devices_) {
        if (d.description.inputChannels > 0) {
          default_ = d.description.id;
          break;
        }
      }
      defaultMoved = true;
    }
  }
  if (defaultMoved) {
    notify({kAudioHardwarePropertyDefaultInputDevice, kAudioHardwarePropertyDevices});
  } else {
    notify({kAudioHardwarePropertyDevices});
  }
}

void AudioSystem::setDefaultInput(std::optional<AudioObjectID> id) {
  {
    std::lock_guard lock(mutex_);
    if (default_ == id) return;
    default_ = id;
  }
  notify({kAudioHardwarePropertyDefaultInputDevice});
}

void AudioSystem::setDeviceFormat(AudioObjectID id, double rate, std::uint32_t channels) {
  std::lock_guard lock(mutex_);
  for (auto& device : devices_) {
    if (device.description.id != id) continue;
    device.description.sampleRate = rate;
    device.description.inputChannels = channels;
  }
}

void AudioSystem::setDefaultQueryFails(bool fails) {
  std::lock_guard lock(mutex_);
  defaultFails_ = fails;
}

OSStatus AudioSystem::deviceIDs(std::vector<AudioObjectID>& ids) const {
  std::lock_guard lock(mutex_);
  ids.clear();
  for (const auto& device : devices_) ids.push_back(device.description.id);
  return kAudioHardwareNoError;
}

OSStatus AudioSystem::inputStreamsSize(AudioObjectID id, std::uint32_t& size) const {
  std::lock_guard lock(mutex_);
  const Device* device = find(id);
  if (!device) return kAudioHardwareBadObjectError;
  // One stream id (4 bytes) per input stream; our devices have one when they have input.
  size = device->description.inputChannels > 0 ? 4 : 0;
  return kAudioHardwareNoError;
}

OSStatus AudioSystem::deviceUID(AudioObjectID id, std::string& uid) const {
  std::lock_guard lock(mutex_);
  const Device* device = find(id);
  if (!device) return kAudioHardwareBadObjectError;
  if (!device->description.uidReadable) return kAudioHardwareUnknownPropertyError;
  uid = device->description.uid;
  return kAudioHardwareNoError;
}

OSStatus AudioSystem::deviceName(AudioObjectID id, std::string& name) const {
  std::lock_guard lock(mutex_);
  const Device* device = find(id);
  if (!device) return kAudioHardwareBadObjectError;
  if (!device->description.nameReadable) return kAudioHardwareUnknownPropertyError;
  name = device->description.name;
  return kAudioHardwareNoError;
}

OSStatus AudioSystem::transportType(AudioObjectID id, std::uint32_t& transport) const {
  std::lock_guard lock(mutex_);
  const Device* device = find(id);
  if (!device) return kAudioHardwareBadObjectError;
  if (!device->description.transport) return kAudioHardwareUnknownPropertyError;
  transport = *device->description.transport;
  return kAudioHardwareNoError;
}

OSStatus AudioSystem::defaultInputDevice(AudioObjectID& id) const {
  std::lock_guard lock(mutex_);
  if (defaultFails_) return kAudioHardwareUnknownPropertyError;
  id = default_.value_or(0);
  return kAudioHardwareNoError;
}

OSStatus AudioSystem::nominalSampleRate(AudioObjectID id, double& rate) const {
  std::lock_guard lock(mutex_);
  const Device* device = find(id);
  if (!device) return kAudioHardwareBadObjectError;
  rate = device->description.sampleRate;
  return kAudioHardwareNoError;
}

OSStatus AudioSystem::inputChannels(AudioObjectID id, std::uint32_t& channels) const {
  std::lock_guard lock(mutex_);
  const Device* device = find(id);
  if (!device) return kAudioHardwareBadObjectError;
  channels = device->description.inputChannels;
  return kAudioHardwareNoError;
}

bool AudioSystem::deviceAlive(AudioObjectID id) const {
  std::lock_guard lock(mutex_);
  return find(id) != nullptr;
}

bool AudioSystem::deviceSnapshot(AudioObjectID id, DeviceDescription& out) const {
  std::lock_guard lock(mutex_);
  const Device* device = find(id);
  if (!device) return false;
  out = device->description;
  if (out.stopsAfter) out.stopsAfter = *out.stopsAfter - device->delivered;
  return true;
}

void AudioSystem::deviceDelivered(AudioObjectID id, double seconds) {
  bool dies = false;
  {
    std::lock_guard lock(mutex_);
    for (auto& device : devices_) {
      if (device.description.id != id) continue;
      device.delivered += seconds;
      dies = device.description.diesAfter && device.delivered >= *device.description.diesAfter;
    }
  }
  if (dies) removeDevice(id);
}

OSStatus AudioSystem::addPropertyListener(AudioObjectID object, const PropertyAddress& address,
                                          PropertyListenerProc proc, void* client) {
  if (!proc) return kAudioHardwareIllegalOperationError;
  if (object != kAudioObjectSystemObject) return kAudioHardwareBadObjectError;
  if (address.selector != kAudioHardwarePropertyDevices &&
      address.selector != kAudioHardwarePropertyDefaultInputDevice) {
    return kAudioHardwareUnknownPropertyError;
  }
  std::lock_guard lock(listenerMutex_);
  listeners_.push_back({object, address.selector, proc, client});
  return kAudioHardwareNoError;
}

OSStatus AudioSystem::removePropertyListener(AudioObjectID object, const PropertyAddress& address,
                                             PropertyListenerProc proc, void* client) {
  std::lock_guard lock(listenerMutex_);
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->object == object && it->selector == address.selector && it->proc == proc &&
        it->client == client) {
      listeners_.erase(it);
      return kAudioHardwareNoError;
    }
  }
  return kAudioHardwareIllegalOperationError;
}

void AudioSystem::notify(std::vector<std::uint32_t> selectors) {
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(selectors));
    ++posted_;
  }
  queueChanged_.notify_all();
}

void AudioSystem::waitForNotifications() {
  std::unique_lock lock(queueMutex_);
  const auto target = posted_;
  queueChanged_.wait(lock, [&] { return delivered_ >= target || stopping_; });
}

void AudioSystem::notificationLoop() {
  for (;;) {
    std::vector<std::uint32_t> selectors;
    {
      std::unique_lock lock(queueMutex_);
      queueChanged_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      selectors = std::move(queue_.front());
      queue_.pop_front();
    }
    {
      std::lock_guard lock(listenerMutex_);
      // Each listener hears the changed properties it registered for, in one call.
      const auto snapshot = listeners_;
      std::map<std::pair<PropertyListenerProc, void*>, std::vector<PropertyAddress>> calls;
      std::vector<std::pair<PropertyListenerProc, void*>> order;
      for (auto selector : selectors) {
        for (const auto& l : snapshot) {
          if (l.selector != selector) continue;
          auto key = std::make_pair(l.proc, l.client);
          if (!calls.count(key)) order.push_back(key);
          calls[key].push_back({selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain});
        }
      }
      for (const auto& key : order) {
        const auto& addresses = calls[key];
        key.first(kAudioObjectSystemObject, std::uint32_t(addresses.size()), addresses.data(), key.second);
      }
    }
    {
      std::lock_guard lock(queueMutex_);
      ++delivered_;
    }
    queueChanged_.notify_all();
  }
}

}  // namespace tavrin::platform
