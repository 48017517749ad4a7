/*
 * Capture is built in start, which binds an input unit to the current default device and gives it
 * a callback that renders into one shared buffer and passes that to the tap. The tap, the unit,
 * the buffer and the observers live in State behind one mutex, which is released before the tap,
 * the observers or the unit's stop run. Property listeners registered for the engine's whole life
 * lead to configurationChanged, which stops capture and tells the observers. A tap's format and
 * buffer size are read when capture starts, so they must be installed before start to take effect.
 */
#include "platform/audio/audio_engine.h"

#include <vector>

namespace tavrin::platform {

// Held by shared_ptr so that the audio callback can keep it alive for the length of one call.
struct AudioEngine::State {
  mutable std::mutex mutex;
  TapBlock tap;
  std::uint32_t bufferSize = 1024;
  std::optional<AudioFormat> tapFormat;
  std::unique_ptr<AudioInputUnit> unit;
  std::unique_ptr<AudioBuffer> buffer;
  // Nonzero only while a started unit is stored; configurationChanged reads zero as nothing to do.
  AudioObjectID device = 0;
  std::map<std::uint64_t, std::function<void()>> observers;
  std::uint64_t nextObserver = 1;
};

// The listeners carry this as client data, and removal passes the same address, procedure and
// client again to match them.
AudioEngine::AudioEngine(AudioSystem& system) : system_(system), state_(std::make_shared<State>()) {
  system_.addPropertyListener(kAudioObjectSystemObject, {kAudioHardwarePropertyDefaultInputDevice},
                              &AudioEngine::listenerProc, this);
  system_.addPropertyListener(kAudioObjectSystemObject, {kAudioHardwarePropertyDevices},
                              &AudioEngine::listenerProc, this);
}

AudioEngine::~AudioEngine() {
  // Removal waits for a listener call in progress.
  system_.removePropertyListener(kAudioObjectSystemObject, {kAudioHardwarePropertyDefaultInputDevice},
                                 &AudioEngine::listenerProc, this);
  system_.removePropertyListener(kAudioObjectSystemObject, {kAudioHardwarePropertyDevices},
                                 &AudioEngine::listenerProc, this);
  // Comes after the listeners are gone, so no configuration change can reach the engine while it
  // is being torn down.
  stop();
}

AudioFormat AudioEngine::inputFormat(int) const {
  AudioObjectID id = 0;
  if (system_.defaultInputDevice(id) != 0 || id == 0) return AudioFormat{0, 0};
  double rate = 0;
  std::uint32_t channels = 0;
  if (system_.nominalSampleRate(id, rate) != 0 || system_.inputChannels(id, channels) != 0) {
    return AudioFormat{0, 0};
  }
  return AudioFormat{rate, channels, CommonFormat::float32, false};
}

void AudioEngine::installTap(int, std::uint32_t bufferSize, const AudioFormat& format, TapBlock block) {
  std::lock_guard lock(state_->mutex);
  state_->tap = std::move(block);
  state_->bufferSize = bufferSize == 0 ? 1024 : bufferSize;
  state_->tapFormat = format;
}

void AudioEngine::removeTap(int) {
  std::lock_guard lock(state_->mutex);
  state_->tap = nullptr;
  state_->tapFormat.reset();
}

bool AudioEngine::hasTap() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<bool>(state_->tap);
}

Result<void> AudioEngine::start() {
  auto fail = [](AudioErrorCode code, const std::string& why) { return audioError(code, why); };
  // Starting twice is harmless: a running engine is left as it is and reports success.
  if (isRunning()) return success();
  AudioObjectID id = 0;
  if (system_.defaultInputDevice(id) != 0 || id == 0) return fail(AudioErrorCode::noInput, "No audio input device");
  const AudioFormat hardware = inputFormat(0);
  if (hardware.channelCount == 0 || !(hardware.sampleRate > 0)) return fail(AudioErrorCode::noInput, "No audio input format");
  auto unit = std::make_unique<AudioInputUnit>(system_);
  unit->enableInput(true);
  unit->enableOutput(false);
  if (unit->setCurrentDevice(id) != 0) return fail(AudioErrorCode::deviceRefused, "Cannot select the input device");
  AudioFormat format;
  {
    std::lock_guard lock(state_->mutex);
    // Without a tap format the hardware format is used. The buffer and the unit's client format
    // must be the same one, since render fills this buffer.
    format = state_->tapFormat.value_or(hardware);
    state_->buffer = std::make_unique<AudioBuffer>(format, 16384);
    unit->setSliceFrames(state_->bufferSize);
  }
  unit->setClientFormat(format);
  // State owns the unit and the unit holds the callback, so a strong reference here would form a
  // cycle that keeps both alive.
  std::weak_ptr<State> weak = state_;
  AudioInputUnit* raw = unit.get();
  unit->setInputCallback([weak, raw](std::uint32_t frames, double hostTime) -> OSStatus {
    auto state = weak.lock();
    if (!state) return 0;
    TapBlock tap;
    AudioBuffer* buffer = nullptr;
    {
      std::lock_guard lock(state->mutex);
      // The tap is copied under the lock and called after it is released, so it may call hasTap or
      // removeTap without deadlock. A tap removed meanwhile can still receive this one buffer.
      tap = state->tap;
      buffer = state->buffer.get();
    }
    // A slice larger than the buffer's 16384 frames is dropped whole, and so is audio that arrives
    // while no tap is installed.
    if (!tap || !buffer || frames > buffer->frameCapacity()) return 0;
    if (auto s = raw->render(frames, *buffer); s != 0) return s;
    tap(*buffer, AudioTime{hostTime});
    return 0;
  });
  if (unit->initialize() != 0) return fail(AudioErrorCode::deviceRefused, "The input device cannot be opened");
  if (unit->start() != 0) {
    unit->uninitialize();
    return fail(AudioErrorCode::deviceRefused, "The input device cannot start");
  }
  // The unit is stored only once it runs, so a failed start leaves no unit behind. The callback
  // may fire before this point, which is why it uses the raw pointer and not the one in State.
  std::lock_guard lock(state_->mutex);
  state_->unit = std::move(unit);
  state_->device = id;
  return success();
}

void AudioEngine::stop() {
  std::unique_ptr<AudioInputUnit> unit;
  {
    std::lock_guard lock(state_->mutex);
    // Taking the unit out under the lock means that of two stop calls only one gets it; the other
    // finds null and does nothing. The callback takes the same mutex, so joining its thread with
    // the lock held would deadlock.
    unit = std::move(state_->unit);
    state_->device = 0;
  }
  if (unit) unit->stop();  // joins the audio thread without our lock held
}

bool AudioEngine::isRunning() const {
  std::lock_guard lock(state_->mutex);
  return state_->unit && state_->unit->isRunningProperty();
}

AudioObjectID AudioEngine::runningDevice() const {
  std::lock_guard lock(state_->mutex);
  return state_->device;
}

std::uint64_t AudioEngine::addConfigurationObserver(std::function<void()> observer) {
  std::lock_guard lock(state_->mutex);
  const auto id = state_->nextObserver++;
  state_->observers[id] = std::move(observer);
  return id;
}

void AudioEngine::removeConfigurationObserver(std::uint64_t id) {
  std::lock_guard lock(state_->mutex);
  state_->observers.erase(id);
}

OSStatus AudioEngine::listenerProc(AudioObjectID, std::uint32_t, const PropertyAddress*, void* client) {
  if (client) static_cast<AudioEngine*>(client)->configurationChanged();
  return 0;
}

void AudioEngine::configurationChanged() {
  AudioObjectID current = 0;
  // A failed query counts as no default device, which differs from any running device and so stops
  // the engine.
  if (system_.defaultInputDevice(current) != 0) current = 0;
  const AudioObjectID device = runningDevice();
  // Only a running engine whose input moved or vanished is reconfigured.
  if (device == 0) return;
  if (device == current && system_.deviceAlive(device)) return;
  stop();
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(state_->mutex);
    // Copying the list lets an observer add or remove observers, or start the engine again, from
    // inside its call.
    for (auto& [id, fn] : state_->observers) observers.push_back(fn);
  }
  for (auto& fn : observers) fn();
}

}  // namespace tavrin::platform
