/*
 * Buffers interleaved samples between `push` and `render`, which meet under `mutex_`. `render`
 * plays silence until enough audio is held, then drains the ring; running short sends it back to
 * holding.
 */
#include "platform/pulse/pulse_input_source.h"
#include "platform/pulse/steady_seconds.h"

#include <algorithm>
#include <chrono>

namespace tavrin::platform::pulse {

PulseInputSource::PulseInputSource(std::string sourceName, std::uint32_t channels, std::function<void()> wanted)
    : sourceName_(std::move(sourceName)), channels_(std::max<std::uint32_t>(channels, 1)), wanted_(std::move(wanted)) {}

void PulseInputSource::setStreaming(bool streaming) {
  streaming_ = streaming;
  if (!streaming) {
    asked_ = false;
    std::lock_guard lock(mutex_);
    ring_.clear();
  }
}

void PulseInputSource::push(const float* samples, std::size_t count) {
  std::lock_guard lock(mutex_);
  ring_.insert(ring_.end(), samples, samples + count);
  // The limit is a multiple of the channel count, so pushes of whole frames drop whole frames,
  // oldest first, and channels stay aligned.
  const std::size_t limit = capacity_ * channels_;
  if (ring_.size() > limit) ring_.erase(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(ring_.size() - limit));
}

void PulseInputSource::render(float* const* channels, std::uint32_t channelCount, std::uint32_t frames,
                              double sampleRate, std::int64_t /*position*/) {
  lastRender_ = steadySeconds();
  // Asks once; later renders stay quiet until `setStreaming(false)` clears `asked_`.
  if (!streaming_ && !asked_.exchange(true) && wanted_) wanted_();
  std::lock_guard lock(mutex_);
  // A little audio is held back first, so the server's uneven deliveries do
  // not cut gaps into speech.
  const std::size_t held = ring_.size() / channels_;
  // At 48000 Hz with 480 frames per render, playback starts once 4800 + 480 = 5280 frames are
  // held.
  if (!primed_ && held >= static_cast<std::size_t>(sampleRate * kPrimeSeconds) + frames) primed_ = true;
  const std::size_t available = primed_ ? std::min<std::size_t>(frames, held) : 0;
  if (primed_ && available < frames) primed_ = false;
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    for (std::uint32_t channel = 0; channel < channelCount; ++channel) {
      // Output channels beyond the source's repeat its last one, so a mono source fills both sides
      // of a stereo render.
      const std::uint32_t from = std::min(channel, channels_ - 1);
      channels[channel][frame] = frame < available ? ring_[frame * channels_ + from] : 0.0f;
    }
  }
  ring_.erase(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(available * channels_));
}

}  // namespace tavrin::platform::pulse
