// Capture units: HALInputCapture (an input unit bound to one device, opened
// with the tap format: 32-bit float, non-interleaved, at the device's own rate
// and channel count) and the engine tap on the system default input. Both
// hand each buffer to a tap closure on the audio thread; the HAL unit reuses
// one 16384-frame buffer, so the tap must consume it before returning.
// open/start/stop/isRunning run on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/audio/audio_engine.h"
#include "platform/audio/audio_format.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/input_unit.h"

namespace tavrin {

using CaptureTap = std::function<void(const platform::AudioBuffer&, platform::AudioTime)>;

struct TapFormat {
  static std::optional<platform::AudioFormat> from(double hardwareRate, long long channels);
};

// Equal positive rates and positive channel counts (the counts are not compared).
bool tapFormatsAgree(double sampleRate, long long channels, double hardwareRate, long long hardwareChannels);
// The engine input node's hardware format as a tap format, when it agrees.
std::optional<platform::AudioFormat> safeTapFormat(const platform::AudioEngine& engine);

class HALInputCapture {
 public:
  static constexpr std::uint32_t capacity = 16384;

  // Nothing when the device offers no usable format; throws a "VemoInput" error
  // when the system refuses a step.
  static std::unique_ptr<HALInputCapture> open(std::uint32_t deviceID,
                                               platform::AudioSystem& system = platform::AudioSystem::shared());
  ~HALInputCapture();
  HALInputCapture(const HALInputCapture&) = delete;
  HALInputCapture& operator=(const HALInputCapture&) = delete;

  std::uint32_t deviceID() const { return deviceID_; }
  const platform::AudioFormat& format() const { return format_; }
  bool started() const { return started_; }
  void start(CaptureTap tap);
  void stop();
  bool isRunning() const;
  static std::optional<platform::AudioFormat> hardwareFormat(const platform::AudioInputUnit& unit);
  // Throws "<message> (<status>)" in domain "VemoInput" with the status as code.
  static void check(platform::OSStatus status, const std::string& message);

  // The render request of the audio thread (public for tests of its limits).
  platform::OSStatus inputCallback(std::uint32_t frames, double hostTime);
  // Frames per render request the device makes.
  void setRequestFrames(std::uint32_t frames) { unit_->setSliceFrames(frames); }

 private:
  HALInputCapture(std::uint32_t deviceID, const platform::AudioFormat& format,
                  std::unique_ptr<platform::AudioInputUnit> unit);
  std::uint32_t deviceID_;
  platform::AudioFormat format_;
  std::unique_ptr<platform::AudioInputUnit> unit_;
  platform::AudioBuffer buffer_;
  CaptureTap tap_;
  bool started_ = false;
};

// A capture source as restarts pass them around.
using CaptureUnit = std::variant<std::shared_ptr<platform::AudioEngine>, std::shared_ptr<HALInputCapture>>;

}  // namespace tavrin
