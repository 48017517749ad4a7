/*
 * Builds a set of simulated audio devices from JSON or direct calls, answers reads about them, and
 * tells listeners when the set or the default input changes. Readers and changers meet in machine_
 * under its lock; a change that is announced releases that lock first, then queues its selectors
 * through notify. The thread started by the constructor takes the queue in order and calls
 * matching listeners under the listener lock. Input units report the seconds they delivered, which
 * drives the stopsAfter and diesAfter limits.
 */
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

// Built once, on the first call, so a description file named later has no effect. A file that
// cannot be loaded leaves the process with a system without devices. The system is not deleted, so
// no destructor joins its thread at exit.
AudioSystem& processSystem() {
  static AudioSystem* system = [] {
    if (const auto& path = describedDevices(); path && !path->empty()) {
      if (auto loaded = AudioSystem::fromFile(*path)) return loaded->release();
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

// The flag is set under the queue's lock, which is released at the end of that statement so the
// loop can wake and see it. Notifications still queued are dropped. A listener must not destroy
// the system, because a thread cannot join itself.
AudioSystem::~AudioSystem() {
  notifications_.lock()->stopping = true;
  notificationsChanged_.notify_all();
  thread_.join();
}

AudioSystem& AudioSystem::shared() {
  if (auto* system = overrideSystem.load()) return *system;
  return processSystem();
}

// Swaps in the new system and remembers the old one in one atomic step. Nested overrides must end
// in reverse order, as each destructor puts back what it found.
SharedAudioSystemOverride::SharedAudioSystemOverride(AudioSystem& system)
    : previous_(overrideSystem.exchange(&system)) {}

SharedAudioSystemOverride::~SharedAudioSystemOverride() { overrideSystem.store(previous_); }

// Known names are tried first, then a string of exactly four characters is packed with the first
// in the top byte. So "blue" gives 0x626C7565, the same code as "bluetooth", while an unknown name
// of another length gives nothing.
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

Error badDescription(std::string message) {
  return audioError(AudioErrorCode::badDescription, std::move(message));
}

Result<std::shared_ptr<SignalSource>> sourceFrom(const Json& signal, const std::filesystem::path& base) {
  if (!signal.is_object()) return std::shared_ptr<SignalSource>(std::make_shared<SilenceSource>());
  const std::string kind = signal.value("kind", std::string("silence"));
  if (kind == "sine") {
    return std::shared_ptr<SignalSource>(std::make_shared<SineSource>(signal.value("frequency", 440.0),
                                                                      float(signal.value("amplitude", 0.5))));
  }
  if (kind == "silence") {
    return std::shared_ptr<SignalSource>(std::make_shared<SilenceSource>(float(signal.value("level", 0.0))));
  }
  if (kind == "file") {
    std::filesystem::path path = signal.value("path", std::string());
    if (path.is_relative()) path = base / path;
    const auto loopFlag = signal.find("loop");
    // Checked by hand so that a value such as 1 is refused with a reason; a missing flag means
    // looping.
    if (loopFlag != signal.end() && !loopFlag->is_boolean()) return badDescription("signal \"loop\" must be true or false");
    const bool loop = loopFlag == signal.end() || loopFlag->get<bool>();
    auto source = FileSource::load(path, loop ? FilePlayback::loop : FilePlayback::once);
    if (!source) return source.error();
    return std::shared_ptr<SignalSource>(std::move(*source));
  }
  return badDescription("unknown signal kind \"" + kind + "\"");
}

Result<DeviceDescription> deviceFrom(const Json& item, const std::filesystem::path& base) {
  if (!item.is_object() || !item.contains("id") || !item["id"].is_number_unsigned()) {
    return badDescription("every device needs a positive integer \"id\"");
  }
  DeviceDescription device;
  device.id = item["id"].get<AudioObjectID>();
  device.uid = item.value("uid", std::string());
  device.name = item.value("name", std::string());
  if (item.contains("transport")) {
    device.transport = transportCode(item.value("transport", std::string()));
    if (!device.transport) return badDescription("unknown transport of device " + std::to_string(device.id));
  } else {
    device.transport = kTransportUSB;
  }
  device.inputChannels = item.value("channels", 1u);
  device.sampleRate = item.value("rate", 48000.0);
  // Stays empty when the key is absent, which means no limit. A stopsAfter of 0 is different: the
  // device stalls before its first slice.
  if (item.contains("stopsAfter")) device.stopsAfter = item.value("stopsAfter", 0.0);
  if (item.contains("diesAfter")) device.diesAfter = item.value("diesAfter", 0.0);
  auto source = sourceFrom(item.value("signal", Json()), base);
  if (!source) return source.error();
  device.source = std::move(*source);
  // The negated comparison refuses NaN along with zero and negative rates. Zero channels pass, as
  // they describe an output-only device.
  if (!(device.sampleRate > 0) || device.inputChannels > 64) {
    return badDescription("device " + std::to_string(device.id) + " has an unusable format");
  }
  return device;
}

}  // namespace

// The first bad device fails the whole description, and destroying the half-built system also
// stops its thread. Devices go straight into the list and not through addDevice, so building posts
// no notifications.
Result<std::unique_ptr<AudioSystem>> AudioSystem::fromDescription(const Json& description, Clock* clock) {
  if (!description.is_object() || !description.contains("devices") ||
      !description["devices"].is_array()) {
    return badDescription("the description needs a \"devices\" array");
  }
  const std::filesystem::path base = description.value("baseFolder", std::string("."));
  auto system = std::make_unique<AudioSystem>(clock);
  {
    auto machine = system->machine_.lock();
    for (const auto& item : description["devices"]) {
      auto device = deviceFrom(item, base);
      if (!device) return device.error();
      // find() sees the entries stored so far, so a repeated id is refused here, where addDevice
      // would replace the earlier device.
      if (device->id == kAudioObjectSystemObject || machine->find(device->id)) {
        return badDescription("device id " + std::to_string(device->id) + " is reserved or used twice");
      }
      machine->devices.push_back({std::move(*device), 0});
    }
    const std::string defaultUID = description.value("default", std::string());
    // Runs after the list is complete, so "default" may name a device anywhere in the array. An
    // output-only device is passed over even when its uid matches.
    for (const auto& device : machine->devices) {
      if (device.description.uid == defaultUID && device.description.inputChannels > 0) {
        machine->defaultInput = device.description.id;
      }
    }
  }
  return system;
}

Result<std::unique_ptr<AudioSystem>> AudioSystem::fromFile(const std::filesystem::path& path, Clock* clock) {
  std::ifstream in(path);
  if (!in) return badDescription("cannot read " + path.string());
  std::stringstream text;
  text << in.rdbuf();
  auto json = parseJsonObject(text.str());
  if (!json) return badDescription(path.string() + " is not a JSON object");
  // Relative signal paths then start at the description's own folder: for rooms/devices.json,
  // hum.wav becomes rooms/hum.wav. A baseFolder given in the file is kept.
  if (!json->contains("baseFolder")) (*json)["baseFolder"] = path.parent_path().string();
  return fromDescription(*json, clock);
}

// The pointer leads into the devices vector, so use it while holding the machine lock and before a
// device is added or erased.
const AudioSystem::Device* AudioSystem::Machine::find(AudioObjectID id) const {
  for (const auto& device : devices) {
    if (device.description.id == id) return &device;
  }
  return nullptr;
}

// A device with a known id is replaced: the new one goes to the end of the list with its delivered
// seconds back at 0. The default input is left as it is.
void AudioSystem::addDevice(DeviceDescription device) {
  {
    auto machine = machine_.lock();
    std::erase_if(machine->devices, [&](const Device& d) { return d.description.id == device.id; });
    machine->devices.push_back({std::move(device), 0});
  }
  notify({kAudioHardwarePropertyDevices});
}

void AudioSystem::removeDevice(AudioObjectID id) {
  bool defaultMoved = false;
  {
    auto machine = machine_.lock();
    const auto before = machine->devices.size();
    std::erase_if(machine->devices, [&](const Device& d) { return d.description.id == id; });
    if (machine->devices.size() == before) return;
    if (machine->defaultInput == id) {
      // Cleared first, so it stays empty if no input remains. List order decides the successor: if
      // 10 is removed and 11 has no input but 12 has one channel, 12 takes over.
      machine->defaultInput.reset();
      for (const auto& d : machine->devices) {
        if (d.description.inputChannels > 0) {
          machine->defaultInput = d.description.id;
          break;
        }
      }
      defaultMoved = true;
    }
  }
  if (defaultMoved) {
    // Both selectors travel in one notification, so a listener registered for both gets a single
    // call with two addresses.
    notify({kAudioHardwarePropertyDefaultInputDevice, kAudioHardwarePropertyDevices});
  } else {
    notify({kAudioHardwarePropertyDevices});
  }
}

void AudioSystem::setDefaultInput(std::optional<AudioObjectID> id) {
  {
    auto machine = machine_.lock();
    if (machine->defaultInput == id) return;
    machine->defaultInput = id;
  }
  notify({kAudioHardwarePropertyDefaultInputDevice});
}

// Posts no notification; a running unit takes a new snapshot for each slice and meets the new
// format there.
void AudioSystem::setDeviceFormat(AudioObjectID id, double rate, std::uint32_t channels) {
  auto machine = machine_.lock();
  for (auto& device : machine->devices) {
    if (device.description.id != id) continue;
    device.description.sampleRate = rate;
    device.description.inputChannels = channels;
  }
}

void AudioSystem::setServiceRunning(bool running) { machine_.lock()->serviceRunning = running; }

bool AudioSystem::serviceRunning() const { return machine_.lock()->serviceRunning; }

void AudioSystem::setDefaultQueryFails(bool fails) {
  auto machine = machine_.lock();
  machine->defaultFails = fails;
}

OSStatus AudioSystem::deviceIDs(std::vector<AudioObjectID>& ids) const {
  auto machine = machine_.lock();
  ids.clear();
  for (const auto& device : machine->devices) ids.push_back(device.description.id);
  return kAudioHardwareNoError;
}

// Like the UID, name, transport, rate and channel reads, this copies the value out while the lock
// is held, and on an error status leaves the caller's variable unchanged.
OSStatus AudioSystem::inputStreamsSize(AudioObjectID id, std::uint32_t& size) const {
  auto machine = machine_.lock();
  const Device* device = machine->find(id);
  if (!device) return kAudioHardwareBadObjectError;
  // One stream id (4 bytes) per input stream; our devices have one when they have input.
  size = device->description.inputChannels > 0 ? 4 : 0;
  return kAudioHardwareNoError;
}

OSStatus AudioSystem::deviceUID(AudioObjectID id, std::string& uid) const {
  auto machine = machine_.lock();
  const Device* device = machine->find(id);
  if (!device) return kAudioHardwareBadObjectError;
  if (!device->description.uidReadable) return kAudioHardwareUnknownPropertyError;
  uid = device->description.uid;
  return kAudioHardwareNoError;
}

OSStatus AudioSystem::deviceName(AudioObjectID id, std::string& name) const {
  auto machine = machine_.lock();
  const Device* device = machine->find(id);
  if (!device) return kAudioHardwareBadObjectError;
  if (!device->description.nameReadable) return kAudioHardwareUnknownPropertyError;
  name = device->description.name;
  return kAudioHardwareNoError;
}

OSStatus AudioSystem::transportType(AudioObjectID id, std::uint32_t& transport) const {
  auto machine = machine_.lock();
  const Device* device = machine->find(id);
  if (!device) return kAudioHardwareBadObjectError;
  if (!device->description.transport) return kAudioHardwareUnknownPropertyError;
  transport = *device->description.transport;
  return kAudioHardwareNoError;
}

OSStatus AudioSystem::defaultInputDevice(AudioObjectID& id) const {
  auto machine = machine_.lock();
  if (machine->defaultFails) return kAudioHardwareUnknownPropertyError;
  // Having no default input is a success with id 0, so callers must test the id as well as the
  // status.
  id = machine->defaultInput.value_or(0);
  return kAudioHardwareNoError;
}

OSStatus AudioSystem::nominalSampleRate(AudioObjectID id, double& rate) const {
  auto machine = machine_.lock();
  const Device* device = machine->find(id);
  if (!device) return kAudioHardwareBadObjectError;
  rate = device->description.sampleRate;
  return kAudioHardwareNoError;
}

OSStatus AudioSystem::inputChannels(AudioObjectID id, std::uint32_t& channels) const {
  auto machine = machine_.lock();
  const Device* device = machine->find(id);
  if (!device) return kAudioHardwareBadObjectError;
  channels = device->description.inputChannels;
  return kAudioHardwareNoError;
}

bool AudioSystem::deviceAlive(AudioObjectID id) const {
  auto machine = machine_.lock();
  return machine->find(id) != nullptr;
}

bool AudioSystem::deviceSnapshot(AudioObjectID id, DeviceDescription& out) const {
  auto machine = machine_.lock();
  const Device* device = machine->find(id);
  if (!device) return false;
  out = device->description;
  // Handed out as what is left: with stopsAfter 2.0 and 1.5 delivered the unit sees 0.5, and 0 or
  // less means stalled. diesAfter stays a total.
  if (out.stopsAfter) out.stopsAfter = *out.stopsAfter - device->delivered;
  return true;
}

void AudioSystem::deviceDelivered(AudioObjectID id, double seconds) {
  bool dies = false;
  {
    auto machine = machine_.lock();
    for (auto& device : machine->devices) {
      if (device.description.id != id) continue;
      device.delivered += seconds;
      dies = device.description.diesAfter && device.delivered >= *device.description.diesAfter;
    }
  }
  // Outside the block because removeDevice takes the machine lock itself. If two units reach the
  // limit together, the second removal finds nothing and posts nothing.
  if (dies) removeDevice(id);
}

// Scope and element are not compared. Adding the same registration twice stores two entries, each
// needing its own removal. A null proc is refused here because the loop calls it unchecked.
OSStatus AudioSystem::addPropertyListener(AudioObjectID object, const PropertyAddress& address,
                                          PropertyListenerProc proc, void* client) {
  if (!proc) return kAudioHardwareIllegalOperationError;
  if (object != kAudioObjectSystemObject) return kAudioHardwareBadObjectError;
  if (address.selector != kAudioHardwarePropertyDevices &&
      address.selector != kAudioHardwarePropertyDefaultInputDevice) {
    return kAudioHardwareUnknownPropertyError;
  }
  listeners_.lock()->push_back({object, address.selector, proc, client});
  return kAudioHardwareNoError;
}

// Waits while listeners run, so after it returns on another thread this entry is not called again.
// The caller must not hold a lock that a listener needs. Inside a listener the recursive mutex
// lets it through at once.
OSStatus AudioSystem::removePropertyListener(AudioObjectID object, const PropertyAddress& address,
                                             PropertyListenerProc proc, void* client) {
  auto listeners = listeners_.lock();
  for (auto it = listeners->begin(); it != listeners->end(); ++it) {
    if (it->object == object && it->selector == address.selector && it->proc == proc &&
        it->client == client) {
      listeners->erase(it);
      return kAudioHardwareNoError;
    }
  }
  return kAudioHardwareIllegalOperationError;
}

void AudioSystem::notify(std::vector<std::uint32_t> selectors) {
  {
    auto notifications = notifications_.lock();
    notifications->queue.push_back(std::move(selectors));
    ++notifications->posted;
  }
  notificationsChanged_.notify_all();
}

// The target is fixed on entry: with 5 posted and 3 delivered it waits for 5, whatever is posted
// meanwhile. A listener must not call this, as its own notification counts as delivered after it
// returns.
void AudioSystem::waitForNotifications() {
  auto notifications = notifications_.lock();
  const auto target = notifications->posted;
  notifications.wait(notificationsChanged_,
                     [&](const Notifications& n) { return n.delivered >= target || n.stopping; });
}

void AudioSystem::notificationLoop() {
  for (;;) {
    std::vector<std::uint32_t> selectors;
    {
      auto notifications = notifications_.lock();
      notifications.wait(notificationsChanged_, [](const Notifications& n) { return n.stopping || !n.queue.empty(); });
      if (notifications->stopping) return;
      selectors = std::move(notifications->queue.front());
      notifications->queue.pop_front();
    }
    {
      // Held through the calls below. The list is copied because a listener may add or remove
      // entries on this thread; such changes count from the next notification.
      auto listeners = listeners_.lock();
      // Each listener hears the changed properties it registered for, in one call.
      const auto snapshot = *listeners;
      // The map groups addresses by proc and client but sorts its keys, so order keeps the
      // sequence in which they first matched.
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
      // Counted after the calls, and also when nobody listened, so a waiter knows the listeners
      // have returned.
      ++notifications_.lock()->delivered;
    }
    notificationsChanged_.notify_all();
  }
}

}  // namespace tavrin::platform
