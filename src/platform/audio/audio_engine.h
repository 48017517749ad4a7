// AudioEngine: the engine path of capture, always on the system default input.
// Its input node reports the default device's hardware format (rate 0 and no
// channels when there is no default input); a tap on bus 0 receives 32-bit
// float non-interleaved buffers on the audio thread. When the default input
// changes or its device goes away, a running engine stops and posts a
// configuration change to its observers on the notification thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/audio_format.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/input_unit.h"
#include "platform/result.h"

namespace tavrin::platform {

class AudioEngine {
 public:
  using TapBlock = std::function<void(const AudioBuffer&, AudioTime)>;

  explicit AudioEngine(AudioSystem& system = AudioSystem::shared());
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // The input node's format for a bus: the current default device's hardware format.
  AudioFormat inputFormat(int bus) const;
  void installTap(int bus, std::uint32_t bufferSize, const AudioFormat& format, TapBlock block);
  void removeTap(int bus);
  bool hasTap() const;
  void prepare() {}
  // Fails when there is no input or the device refused to start.
  Result<void> start();
  void stop();
  bool isRunning() const;
  // The device the running engine captures (0 when stopped).
  AudioObjectID runningDevice() const;

  std::uint64_t addConfigurationObserver(std::function<void()> observer);
  void removeConfigurationObserver(std::uint64_t id);

 private:
  struct State;
  static OSStatus listenerProc(AudioObjectID, std::uint32_t, const PropertyAddress*, void* client);
  void configurationChanged();

  AudioSystem& system_;
  std::shared_ptr<State> state_;
};

}  // namespace tavrin::platform
