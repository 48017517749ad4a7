/*
 * A buffer keeps its channels one after another in a single zero-filled block, and both
 * channelPointers forms list where each channel starts.
 */
#include "platform/audio/audio_format.h"

#include <algorithm>
#include <cmath>

namespace tavrin::platform {

std::optional<AudioFormat> AudioFormat::make(CommonFormat common, double rate,
                                             std::uint32_t channels, bool interleaved) {
  // Written as a negation so that NaN, which fails every comparison, is refused too; infinity is
  // caught by isfinite.
  if (!(rate > 0) || !std::isfinite(rate)) return std::nullopt;
  if (channels == 0 || channels > 64) return std::nullopt;
  return AudioFormat{rate, channels, common, interleaved};
}

// Channels are spaced by capacity, not by frame length: with room for 1024 frames, channel 1
// starts at sample 1024 however few are filled.
AudioBuffer::AudioBuffer(const AudioFormat& format, std::uint32_t frameCapacity)
    : format_(format),
      capacity_(frameCapacity),
      storage_(std::size_t(frameCapacity) * format.channelCount, 0.0f) {}

// Only the count changes; the samples and channel pointers stay as they are.
void AudioBuffer::setFrameLength(std::uint32_t frames) { length_ = std::min(frames, capacity_); }

std::vector<float*> AudioBuffer::channelPointers() {
  std::vector<float*> out;
  for (std::uint32_t c = 0; c < format_.channelCount; ++c) out.push_back(channel(c));
  return out;
}

std::vector<const float*> AudioBuffer::channelPointers() const {
  std::vector<const float*> out;
  for (std::uint32_t c = 0; c < format_.channelCount; ++c) out.push_back(channel(c));
  return out;
}

}  // namespace tavrin::platform
