/*
 * Mirrors the sound server's sources into the audio system's device list and runs a record stream
 * for a source on request. The ready hook subscribes and asks for the list and the default.
 * Replies flow through onSourceInfo to addSource and through onServerInfo to refreshDefault, and
 * later events reuse both callbacks. A source's own callback leads to openStream, onStreamRead
 * pushes samples into that source, and onIdleCheck closes the stream again. The tables and flags
 * belong to the server's thread, whose callbacks run with the connection's lock held, so code
 * entered from elsewhere takes that lock first.
 */
#include "platform/pulse/pulse_microphones.h"
#include "platform/pulse/steady_seconds.h"

#include <cstdio>

namespace tavrin::platform::pulse {

namespace {

// With a check every half second and a limit of one second, a stream last rendered at 10.0 and
// checked at 10.4, 10.9 and 11.4 closes at 11.4.
constexpr pa_usec_t kIdleCheckMicros = 500000;
constexpr double kIdleSeconds = 1.0;
constexpr double kFragmentSeconds = 0.02;

// A missing list and a missing key both give an empty string, so transportFor can compare without
// null tests.
std::string property(const pa_proplist* list, const char* key) {
  const char* value = list != nullptr ? pa_proplist_gets(list, key) : nullptr;
  return value != nullptr ? value : "";
}

}  // namespace

// The first match wins, so the order matters: a USB microphone with bus "usb" and api "alsa" is
// USB, while "alsa" with an empty bus counts as built in. With both empty the result is virtual.
std::uint32_t PulseMicrophones::transportFor(const std::string& bus, const std::string& api) {
  if (bus == "bluetooth" || api == "bluez") return kTransportBluetooth;
  if (bus == "usb") return kTransportUSB;
  if (bus == "pci" || bus == "platform" || bus == "isa" || api == "alsa") return kTransportBuiltIn;
  return kTransportVirtual;
}

PulseMicrophones::PulseMicrophones(AudioSystem& system) : system_(system) {}

Result<std::unique_ptr<PulseMicrophones>> PulseMicrophones::start(AudioSystem& system, const std::string& server,
                                                                 double seconds) {
  std::unique_ptr<PulseMicrophones> self(new PulseMicrophones(system));
  PulseMicrophones* microphones = self.get();
  PulseConnection::Hooks hooks;
  // The hooks keep a plain pointer to the object. It stays valid because the unique_ptr moves
  // without moving the object, and the destructor ends the connection before the members go.
  hooks.ready = [microphones](pa_context* context) { microphones->onReady(context); };
  hooks.lost = [microphones] { microphones->onLost(); };
  auto connection = PulseConnection::start(server, "Tavrin", std::move(hooks));
  if (!connection) return connection.error();
  self->connection_ = std::move(*connection);
  // The first list and the default, or the end of a first try that found no server.
  const PulseConnection& c = *self->connection_;
  // Waiting for both replies means a caller that finds connected() true also has the default input
  // settled. A server that refuses the first try ends the wait early instead of using up the
  // seconds.
  c.waitFor([&] { return (self->listed_ && !self->defaultName_.empty()) || (c.firstTryEnded() && !c.connected()); },
            seconds);
  PulseConnection::Lock lock(c);
  // The flag is written on the server's thread, hence the lock. A list that arrives after this
  // point turns the service on again in onSourceInfo.
  if (!self->listed_) system.setServiceRunning(false);
  return self;
}

bool PulseMicrophones::connected() const {
  PulseConnection::Lock lock(*connection_);
  return listed_ && !defaultName_.empty();
}

PulseMicrophones::~PulseMicrophones() {
  // The connection is null when start failed before storing it, and then there is nothing to undo.
  if (!connection_) return;
  {
    PulseConnection::Lock lock(*connection_);
    // closeStream changes the entry but does not erase it, so the loop's iterator stays valid.
    for (auto& [index, input] : inputs_) closeStream(index);
    if (idleCheck_ != nullptr) connection_->api()->time_free(idleCheck_);
    idleCheck_ = nullptr;
    if (pa_context* context = connection_->context()) pa_context_set_subscribe_callback(context, nullptr, nullptr);
  }
  // The lock's scope has ended by now: libpulse's threaded loop must not be stopped by a thread
  // that holds its lock.
  connection_.reset();
}

void PulseMicrophones::onReady(pa_context* context) {
  // Subscribing before asking for the list leaves no gap in which a new source could be missed. A
  // source reported both ways is dropped by addSource as a duplicate.
  pa_context_set_subscribe_callback(context, onEvent, this);
  pa_operation_unref(pa_context_subscribe(
      context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
      nullptr, nullptr));
  pa_operation_unref(pa_context_get_source_info_list(context, onSourceInfo, this));
  pa_operation_unref(pa_context_get_server_info(context, onServerInfo, this));
}

void PulseMicrophones::onLost() {
  std::fprintf(stderr, "tavrin: sound server: the connection closed; its microphones are gone until it is back\n");
  // removeSource erases from inputs_, so the indexes are copied first; erasing inside a loop over
  // the map would invalidate its iterator.
  std::vector<std::uint32_t> indexes;
  for (const auto& [index, input] : inputs_) indexes.push_back(index);
  for (const auto index : indexes) removeSource(index);
  listed_ = false;
  lostOnce_ = true;
  awaitingMicrophone_ = false;
  defaultName_.clear();
  indexByName_.clear();
  system_.setServiceRunning(false);
}

void PulseMicrophones::onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* self = static_cast<PulseMicrophones*>(data);
  // The end marker closes a full listing and a single lookup alike. listed_ makes the announcement
  // happen once per connection, while the default is looked up again each time, because the source
  // just added may be the one defaultName_ was waiting for.
  if (eol != 0 || info == nullptr) {
    if (eol < 0) return;  // the connection failed mid-list
    if (!self->listed_) {
      self->sayListed();
      self->system_.setServiceRunning(true);
    }
    self->listed_ = true;
    self->refreshDefault();
    return;
  }
  if (info->monitor_of_sink != PA_INVALID_INDEX) return;  // what a speaker plays is no microphone
  self->addSource(*info);
}

void PulseMicrophones::onServerInfo(pa_context*, const pa_server_info* info, void* data) {
  auto* self = static_cast<PulseMicrophones*>(data);
  if (info == nullptr) return;
  // An empty name stands for no answer yet in start and connected(), so a server without a default
  // gets a single space instead.
  self->defaultName_ = info->default_source_name != nullptr ? info->default_source_name : "";
  // A server without a default source still has answered.
  if (self->defaultName_.empty()) self->defaultName_ = " ";
  self->refreshDefault();
}

void PulseMicrophones::onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                               void* data) {
  auto* self = static_cast<PulseMicrophones*>(data);
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
    pa_operation_unref(pa_context_get_server_info(context, onServerInfo, self));
    return;
  }
  if (facility != PA_SUBSCRIPTION_EVENT_SOURCE) return;
  // A removed monitor also arrives here, but it was not put in the table, so removeSource ignores
  // it.
  if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
    pa_operation_unref(pa_context_get_source_info_by_index(context, index, onSourceInfo, self));
  } else if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
    self->removeSource(index);
  }
}

// A server that answers without a microphone (one restarted whose source
// failed to load there) is said to have none, and the first one it gets is
// named, so the line never claims microphones a tap will not find.
void PulseMicrophones::sayListed() {
  if (inputs_.empty()) {
    std::fprintf(stderr, "tavrin: sound server: %s no microphone; a take records once one is added\n",
                 lostOnce_ ? "back, but with" : "running, with");
    awaitingMicrophone_ = true;
    return;
  }
  if (!lostOnce_) return;
  std::string names;
  for (const auto& [index, input] : inputs_) {
    names += (names.empty() ? "\"" : ", \"") + input.source->sourceName() + "\"";
  }
  std::fprintf(stderr, "tavrin: sound server: back; its microphones are listed again: %s\n", names.c_str());
}

void PulseMicrophones::addSource(const pa_source_info& info) {
  // A second device under the same id would otherwise replace nothing and confuse the registry, so
  // a known index is left as it is.
  if (inputs_.contains(info.index)) return;
  if (awaitingMicrophone_) {
    std::fprintf(stderr, "tavrin: sound server: a microphone is there now: \"%s\"\n", info.name);
    awaitingMicrophone_ = false;
  }
  const std::uint32_t index = info.index;
  Input input;
  input.spec = {PA_SAMPLE_FLOAT32LE, info.sample_spec.rate, info.sample_spec.channels};
  // The callback captures the index and not the entry, so a request that comes after the source
  // has gone finds nothing in openStream and does nothing. It takes the lock because it can be
  // called from outside the server's thread.
  input.source = std::make_shared<PulseInputSource>(info.name, info.sample_spec.channels, [this, index] {
    PulseConnection::Lock lock(*connection_);
    openStream(index);
  });
  // Twice the sample rate: 96000 for a source at 48000 Hz.
  input.source->setCapacity(static_cast<std::size_t>(info.sample_spec.rate) * 2);
  DeviceDescription device;
  device.id = deviceIDFor(index);
  device.uid = info.name;
  device.name = info.description != nullptr ? info.description : info.name;
  device.transport = transportFor(property(info.proplist, "device.bus"), property(info.proplist, "device.api"));
  device.inputChannels = info.sample_spec.channels;
  device.sampleRate = info.sample_spec.rate;
  device.source = input.source;
  // The entry goes in before addDevice, so a listener that starts rendering at once finds a source
  // whose stream can be opened. device.source was copied first because the move empties input.
  inputs_.emplace(index, std::move(input));
  indexByName_[info.name] = index;
  system_.addDevice(std::move(device));
}

void PulseMicrophones::removeSource(std::uint32_t index) {
  const auto found = inputs_.find(index);
  if (found == inputs_.end()) return;
  // The stream is closed while its entry still exists, and the name is read from the entry before
  // the erase.
  closeStream(index);
  indexByName_.erase(found->second.source->sourceName());
  inputs_.erase(found);
  system_.removeDevice(deviceIDFor(index));
}

void PulseMicrophones::refreshDefault() {
  const auto found = indexByName_.find(defaultName_);
  // The name may belong to a monitor, to a source not yet listed, or be the placeholder space; the
  // current default input then stays.
  if (found == indexByName_.end()) return;
  AudioObjectID current = 0;
  // Setting the same default again is skipped, so repeated server events do not look like changes.
  // Source index 3, for example, is device 103.
  if (system_.defaultInputDevice(current) == kAudioHardwareNoError && current == deviceIDFor(found->second)) return;
  system_.setDefaultInput(deviceIDFor(found->second));
}

void PulseMicrophones::openStream(std::uint32_t index) {
  const auto found = inputs_.find(index);
  // Repeated requests for an open stream end here, so a source has at most one.
  if (found == inputs_.end() || found->second.stream != nullptr) return;
  Input& input = found->second;
  pa_context* context = connection_->context();
  if (context == nullptr) return;
  input.stream = pa_stream_new(context, "Tavrin microphone", &input.spec, nullptr);
  if (input.stream == nullptr) return;
  // The callback gets a plain pointer to the source, which closeStream must clear before the entry
  // can release it.
  pa_stream_set_read_callback(input.stream, onStreamRead, input.source.get());
  pa_buffer_attr attributes = {};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  // At 48000 Hz with two float channels, 20 ms is 960 frames of 8 bytes, so 7680 bytes per
  // fragment.
  attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(
      static_cast<pa_usec_t>(kFragmentSeconds * 1e6), &input.spec));
  if (pa_stream_connect_record(input.stream, input.source->sourceName().c_str(), &attributes,
                               PA_STREAM_ADJUST_LATENCY) < 0) {
    pa_stream_unref(input.stream);
    // Back to null, so the next request can try again instead of taking the stream as open.
    input.stream = nullptr;
    return;
  }
  input.source->setStreaming(true);
  if (idleCheck_ == nullptr) scheduleIdleCheck();
}

void PulseMicrophones::closeStream(std::uint32_t index) {
  const auto found = inputs_.find(index);
  if (found == inputs_.end() || found->second.stream == nullptr) return;
  // The callback is detached first, so no read reaches the source once its stream is going away.
  pa_stream_set_read_callback(found->second.stream, nullptr, nullptr);
  pa_stream_disconnect(found->second.stream);
  pa_stream_unref(found->second.stream);
  found->second.stream = nullptr;
  found->second.source->setStreaming(false);
}

void PulseMicrophones::onStreamRead(pa_stream* stream, std::size_t, void* data) {
  auto* source = static_cast<PulseInputSource*>(data);
  const void* samples = nullptr;
  std::size_t bytes = 0;
  // The queue is emptied in one call, since several fragments may be waiting. Each peek that
  // yields bytes needs its drop, or the next peek returns the same fragment.
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &samples, &bytes) < 0 || bytes == 0) return;
    // A hole (no data) is dropped; silence is what the ring plays for it.
    if (samples != nullptr) source->push(static_cast<const float*>(samples), bytes / sizeof(float));
    pa_stream_drop(stream);
  }
}

// Checks run only while a stream is open, so an idle server thread sleeps.
void PulseMicrophones::scheduleIdleCheck() {
  pa_context* context = connection_->context();
  if (context == nullptr) return;
  idleCheck_ = pa_context_rttime_new(context, pa_rtclock_now() + kIdleCheckMicros, onIdleCheck, this);
}

void PulseMicrophones::onIdleCheck(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* data) {
  auto* self = static_cast<PulseMicrophones*>(data);
  const double now = steadySeconds();
  bool open = false;
  for (auto& [index, input] : self->inputs_) {
    // Closing sets the entry's stream to null, so the next line counts the streams that remain
    // open.
    if (input.stream != nullptr && now - input.source->lastRender() > kIdleSeconds) self->closeStream(index);
    open = open || input.stream != nullptr;
  }
  // The event is spent. Clearing the field lets openStream schedule a new one when this check
  // finds nothing open.
  api->time_free(event);
  self->idleCheck_ = nullptr;
  if (open) self->scheduleIdleCheck();
}

}  // namespace tavrin::platform::pulse
