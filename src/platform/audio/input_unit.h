// AudioInputUnit: the HAL-like input unit. It is bound to one device, reports
// the device-side (hardware) format, takes a client format (32-bit float,
// non-interleaved, at the device's rate and channel count) and, once
// initialised and started, calls its input callback on an audio thread for
// every slice the device delivers; inside the callback `render` fills a
// buffer with that slice. Every call returns a status like the platform's.
//
// The audio thread follows the system's clock: with a manual clock, slices are
// rendered on the thread that advances the clock, as many as became due.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/audio/audio_format.h"
#include "platform/audio/audio_system.h"

namespace tavrin::platform {

inline constexpr OSStatus kAudioUnitErrUninitialized = -10867;
inline constexpr OSStatus kAudioUnitErrInvalidProperty = -10879;
inline constexpr OSStatus kAudioUnitErrInvalidPropertyValue = -10851;
inline constexpr OSStatus kAudioUnitErrNoConnection = -10876;
inline constexpr OSStatus kAudioUnitErrCannotDoInCurrentContext = -10863;

class AudioInputUnit {
 public:
  // Called on the audio thread for `frames` frames captured at `hostTime`.
  using InputCallback = std::function<OSStatus(std::uint32_t frames, double hostTime)>;

  explicit AudioInputUnit(AudioSystem& system);
  ~AudioInputUnit();
  AudioInputUnit(const AudioInputUnit&) = delete;
  AudioInputUnit& operator=(const AudioInputUnit&) = delete;

  OSStatus enableInput(bool enabled);
  OSStatus enableOutput(bool enabled);
  OSStatus setCurrentDevice(AudioObjectID device);
  AudioObjectID currentDevice() const;
  // The device side of the input (input scope, element 1).
  OSStatus hardwareFormat(AudioFormat& format) const;
  // The side the application reads (output scope, element 1).
  OSStatus setClientFormat(const AudioFormat& format);
  OSStatus setInputCallback(InputCallback callback);
  OSStatus initialize();
  OSStatus uninitialize();
  OSStatus start();
  OSStatus stop();
  // The unit's IsRunning property: started and its device still present.
  bool isRunningProperty() const;
  // Only from inside the input callback: the current slice into `buffer`.
  OSStatus render(std::uint32_t frames, AudioBuffer& buffer);

  // Frames per slice the device delivers (512 by default).
  void setSliceFrames(std::uint32_t frames);

 private:
  struct Driver;
  AudioSystem& system_;
  std::shared_ptr<Driver> driver_;
};

}  // namespace tavrin::platform
