/*
 * Delivers audio from a simulated device to a callback in slices, paced by a thread of its own or,
 * with a manual clock, by whoever advances that clock. Setup runs in order: enable input and
 * choose a device, initialize, start. A delivered slice opens a short window in which the callback
 * can pull samples with render; outside it render refuses. The Driver holds the state both sides
 * share, and its mutex makes stop and the setters wait for a slice in progress.
 */
#include "platform/audio/input_unit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavrin::platform {

// Shared with the audio thread and the clock listener, which may outlive a stop.
struct AudioInputUnit::Driver {
  AudioSystem* system = nullptr;
  // Recursive because the callback may call render, or even stop, on the thread that already holds
  // it.
  std::recursive_mutex mutex;  // held while a slice is delivered
  bool inputEnabled = false;
  AudioObjectID device = 0;
  std::optional<AudioFormat> client;
  InputCallback callback;
  bool initialized = false;
  std::atomic<bool> running{false};
  std::uint32_t sliceFrames = 512;
  std::int64_t position = 0;
  double nextDue = 0;
  std::uint64_t clockListener = 0;
  std::thread thread;
  // The audio thread sleeps between slices here; a stop wakes it at once, so
  // a stop never waits out the rest of a slice.
  std::mutex sleepMutex;
  std::condition_variable sleeping;
  // Valid only inside a slice.
  std::uint32_t sliceLength = 0;
  std::shared_ptr<SignalSource> sliceSource;
  double sliceRate = 0;

  // One slice of audio; false when the device will deliver no more.
  bool deliverSlice() {
    std::lock_guard lock(mutex);
    // stop clears this flag under the same mutex, so a stopped unit begins no new callback.
    if (!running) return false;
    DeviceDescription snapshot;
    if (!system->deviceSnapshot(device, snapshot)) return false;  // unplugged
    if (snapshot.stopsAfter && *snapshot.stopsAfter <= 0) return true;  // stalled: no callback
    if (snapshot.inputChannels == 0 || !(snapshot.sampleRate > 0)) return true;
    sliceLength = sliceFrames;
    sliceSource = snapshot.source;
    sliceRate = snapshot.sampleRate;
    if (callback) callback(sliceFrames, system->clock().now());
    // Advanced after the callback, so renders within one slice start at the same frame.
    position += sliceFrames;
    sliceSource.reset();
    sliceLength = 0;
    system->deviceDelivered(device, double(sliceFrames) / snapshot.sampleRate);
    return true;
  }

  double sliceSeconds() const {
    double rate = 0;
    // A missing device falls back to 48000 Hz, which keeps the pacing finite: 512 frames last
    // about 10.7 ms.
    if (system->nominalSampleRate(device, rate) != 0 || !(rate > 0)) rate = 48000;
    return double(sliceFrames) / rate;
  }

  void catchUp() {
    Clock& clock = system->clock();
    // One advance can span several slices: started at 0 and moved to 0.05 s, 512 frames at 48000
    // Hz fall due at 0.0107, 0.0213, 0.0320 and 0.0427. The 1e-9 absorbs rounding from the
    // repeated additions.
    for (int guard = 0; guard < 1'000'000 && running && nextDue <= clock.now() + 1e-9; ++guard) {
      // Measured before delivery, which may unplug the device and so change the rate that
      // sliceSeconds sees.
      const double step = sliceSeconds();
      deliverSlice();
      nextDue += step;
    }
  }
};

AudioInputUnit::AudioInputUnit(AudioSystem& system)
    : system_(system), driver_(std::make_shared<Driver>()) {
  driver_->system = &system;
}

AudioInputUnit::~AudioInputUnit() {
  stop();
  uninitialize();
}

OSStatus AudioInputUnit::enableInput(bool enabled) {
  std::lock_guard lock(driver_->mutex);
  if (driver_->initialized) return kAudioUnitErrCannotDoInCurrentContext;
  driver_->inputEnabled = enabled;
  return 0;
}

OSStatus AudioInputUnit::enableOutput(bool) { return 0; }

OSStatus AudioInputUnit::setCurrentDevice(AudioObjectID device) {
  // The device can still vanish afterwards, so initialize and start ask again.
  if (!system_.deviceAlive(device)) return kAudioHardwareBadObjectError;
  std::lock_guard lock(driver_->mutex);
  if (driver_->initialized) return kAudioUnitErrCannotDoInCurrentContext;
  driver_->device = device;
  return 0;
}

AudioObjectID AudioInputUnit::currentDevice() const { return driver_->device; }

OSStatus AudioInputUnit::hardwareFormat(AudioFormat& format) const {
  double rate = 0;
  std::uint32_t channels = 0;
  if (auto s = system_.nominalSampleRate(driver_->device, rate); s != 0) return s;
  if (auto s = system_.inputChannels(driver_->device, channels); s != 0) return s;
  format = AudioFormat{rate, channels, CommonFormat::float32, false};
  return 0;
}

OSStatus AudioInputUnit::setClientFormat(const AudioFormat& format) {
  // render fills one float array per channel, so other layouts are refused.
  if (format.commonFormat != CommonFormat::float32 || format.interleaved) {
    return kAudioUnitErrInvalidPropertyValue;
  }
  std::lock_guard lock(driver_->mutex);
  driver_->client = format;
  return 0;
}

OSStatus AudioInputUnit::setInputCallback(InputCallback callback) {
  std::lock_guard lock(driver_->mutex);
  driver_->callback = std::move(callback);
  return 0;
}

OSStatus AudioInputUnit::initialize() {
  std::lock_guard lock(driver_->mutex);
  if (!driver_->inputEnabled || driver_->device == 0) return kAudioUnitErrNoConnection;
  if (!system_.deviceAlive(driver_->device)) return kAudioHardwareBadObjectError;
  driver_->initialized = true;
  return 0;
}

OSStatus AudioInputUnit::uninitialize() {
  std::lock_guard lock(driver_->mutex);
  // Does not stop delivery, which depends on running; call stop first, as the destructor does.
  driver_->initialized = false;
  return 0;
}

OSStatus AudioInputUnit::start() {
  auto driver = driver_;
  {
    std::lock_guard lock(driver->mutex);
    if (!driver->initialized) return kAudioUnitErrUninitialized;
    if (driver->running) return 0;
    if (!system_.deviceAlive(driver->device)) return kAudioHardwareBadObjectError;
    driver->running = true;
    driver->nextDue = system_.clock().now() + driver->sliceSeconds();
  }
  Clock& clock = system_.clock();
  if (clock.isManual()) {
    // Weak, so the clock's listener does not keep the driver alive; the thread below holds a
    // strong reference instead.
    std::weak_ptr<Driver> weak = driver;
    driver->clockListener = clock.addAdvanceListener([weak] {
      if (auto d = weak.lock()) d->catchUp();
    });
    return 0;
  }
  driver->thread = std::thread([driver] {
    auto next = std::chrono::steady_clock::now();
    while (driver->running) {
      // Steps from the previous deadline and not from the present, so late wake-ups do not add up.
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(driver->sliceSeconds()));
      {
        std::unique_lock lock(driver->sleepMutex);
        driver->sleeping.wait_until(lock, next, [&] { return !driver->running; });
      }
      if (!driver->running) break;
      driver->deliverSlice();
    }
  });
  return 0;
}

OSStatus AudioInputUnit::stop() {
  auto driver = driver_;
  {
    std::lock_guard lock(driver->mutex);
    if (!driver->running) return 0;
    // Without this lock the flag could change between the sleeper's test and its wait, and the
    // wake-up would be lost.
    std::lock_guard sleepLock(driver->sleepMutex);
    driver->running = false;
  }
  driver->sleeping.notify_all();
  if (driver->clockListener) {
    system_.clock().removeAdvanceListener(driver->clockListener);
    driver->clockListener = 0;
  }
  // Both locks are released by now, since the thread may need them to finish. A stop from the
  // callback runs on the audio thread, which cannot join itself; it is detached, and its driver
  // reference keeps the state alive until it exits.
  if (driver->thread.joinable() && driver->thread.get_id() != std::this_thread::get_id()) {
    driver->thread.join();
  } else if (driver->thread.joinable()) {
    driver->thread.detach();
  }
  return 0;
}

bool AudioInputUnit::isRunningProperty() const {
  return driver_->running && system_.deviceAlive(driver_->device);
}

OSStatus AudioInputUnit::render(std::uint32_t frames, AudioBuffer& buffer) {
  std::lock_guard lock(driver_->mutex);
  if (driver_->sliceLength == 0) return kAudioUnitErrCannotDoInCurrentContext;
  if (frames > buffer.frameCapacity()) return kAudioUnitErrInvalidPropertyValue;
  buffer.setFrameLength(frames);
  auto channels = buffer.channelPointers();
  if (driver_->sliceSource) {
    driver_->sliceSource->render(channels.data(), std::uint32_t(channels.size()), frames,
                                 driver_->sliceRate, driver_->position);
  } else {
    for (auto* channel : channels) std::fill_n(channel, frames, 0.0f);
  }
  return 0;
}

void AudioInputUnit::setSliceFrames(std::uint32_t frames) {
  std::lock_guard lock(driver_->mutex);
  // At least 1: a slice of 0 frames would last no time, and render takes a sliceLength of 0 to
  // mean that no slice is open.
  driver_->sliceFrames = std::max<std::uint32_t>(frames, 1);
}

}  // namespace tavrin::platform
