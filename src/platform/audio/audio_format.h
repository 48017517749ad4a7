// Audio formats and PCM buffers as the capture code sees them: 32-bit float,
// non-interleaved channels at a sample rate. A buffer owns room for a fixed
// number of frames; its frame length says how many of them hold audio.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tavrin::platform {

using OSStatus = std::int32_t;
using AudioObjectID = std::uint32_t;

// The audio layer's own failures carry this domain; file-system failures carry
// the POSIX domain and errno, passed on unchanged.
inline constexpr const char* kAudioErrorDomain = "VemoAudio";
enum class AudioErrorCode : int {
  unusableFormat = 1,    // a format the call cannot work with
  fileFailed = 2,        // the sound-file library refused (its text is the message)
  conversionFailed = 3,  // the resampler failed or never finished
  noInput = 4,           // no input device or no input format
  deviceRefused = 5,     // the device would not select, open or start
  badDescription = 6,    // a device description that cannot be used
};
inline Error audioError(AudioErrorCode code, std::string message) {
  return {kAudioErrorDomain, int(code), std::move(message)};
}

// Raw values follow the platform's common formats (float32 is 1).
enum class CommonFormat : int { other = 0, float32 = 1, float64 = 2, int16 = 3, int32 = 4 };

struct AudioFormat {
  double sampleRate = 0;
  std::uint32_t channelCount = 0;
  CommonFormat commonFormat = CommonFormat::float32;
  bool interleaved = false;

  // Nothing for a rate that is not positive and finite or a channel count outside 1 to 64.
  static std::optional<AudioFormat> make(CommonFormat common, double rate, std::uint32_t channels,
                                         bool interleaved);
  // Same rate exactly and same channel count.
  bool sameShape(const AudioFormat& other) const {
    return sampleRate == other.sampleRate && channelCount == other.channelCount;
  }
  bool operator==(const AudioFormat&) const = default;
};

class AudioBuffer {
 public:
  AudioBuffer(const AudioFormat& format, std::uint32_t frameCapacity);

  const AudioFormat& format() const { return format_; }
  std::uint32_t frameCapacity() const { return capacity_; }
  std::uint32_t frameLength() const { return length_; }
  // Clamped to the capacity.
  void setFrameLength(std::uint32_t frames);
  // True when the samples are 32-bit float (the only kind this buffer stores).
  bool hasFloatData() const { return format_.commonFormat == CommonFormat::float32; }
  float* channel(std::uint32_t index) { return storage_.data() + std::size_t(index) * capacity_; }
  const float* channel(std::uint32_t index) const {
    return storage_.data() + std::size_t(index) * capacity_;
  }
  // Pointers to every channel, for APIs that take them together.
  std::vector<float*> channelPointers();
  std::vector<const float*> channelPointers() const;

 private:
  AudioFormat format_;
  std::uint32_t capacity_;
  std::uint32_t length_ = 0;
  std::vector<float> storage_;
};

// When a buffer was captured: the host time in seconds.
struct AudioTime {
  double hostTime = 0;
};

}  // namespace tavrin::platform
