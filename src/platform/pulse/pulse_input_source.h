// PulseInputSource: what one sound-server source (a microphone) hears, as the
// audio system's signal source. The server's record stream, at the source's
// own rate and channel count, fills a ring; the input unit's audio thread
// takes slices from it. Audio the ring does not hold yet plays as silence, so
// a stalled stream reads as a silent microphone; the ring keeps at most two
// seconds. The stream runs only while someone renders: the first render asks
// for it, and the owner stops it after a second without renders.
// `render` runs on one audio thread; `push` on the server's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "platform/audio/signal_source.h"

namespace tavrin::platform::pulse {

class PulseInputSource final : public SignalSource {
 public:
  // `wanted` is called (on the audio thread) when a render finds no stream.
  PulseInputSource(std::string sourceName, std::uint32_t channels, std::function<void()> wanted);

  void render(float* const* channels, std::uint32_t channelCount, std::uint32_t frames, double sampleRate,
              std::int64_t position) override;

  // Interleaved float frames from the server.
  void push(const float* samples, std::size_t count);
  const std::string& sourceName() const { return sourceName_; }
  std::uint32_t channels() const { return channels_; }
  // Steady-clock seconds of the last render (0: never).
  double lastRender() const { return lastRender_; }
  void setStreaming(bool streaming);
  bool streaming() const { return streaming_; }
  // Frames of audio the ring may hold.
  void setCapacity(std::size_t frames) { capacity_ = frames; }

 private:
  const std::string sourceName_;
  const std::uint32_t channels_;
  std::function<void()> wanted_;
  std::atomic<double> lastRender_{0};
  std::atomic<bool> streaming_{false};
  std::atomic<bool> asked_{false};
  static constexpr double kPrimeSeconds = 0.1;
  std::size_t capacity_ = 96000;
  bool primed_ = false;  // guarded by mutex_
  std::mutex mutex_;
  std::deque<float> ring_;
};

}  // namespace tavrin::platform::pulse
