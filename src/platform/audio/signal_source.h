// Signal sources stand in for what a microphone hears: a generator, silence,
// a WAV file. A source renders frames at the device's rate into its channels.
// Sources are called on one audio thread at a time and keep no locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tavrin::platform {

class SignalSource {
 public:
  virtual ~SignalSource() = default;
  // Fills `frames` frames of every channel, starting at device frame `position`.
  virtual void render(float* const* channels, std::uint32_t channelCount, std::uint32_t frames,
                      double sampleRate, std::int64_t position) = 0;
};

// A sine of the given frequency and amplitude on every channel.
class SineSource final : public SignalSource {
 public:
  SineSource(double frequency, float amplitude) : frequency_(frequency), amplitude_(amplitude) {}
  void render(float* const* channels, std::uint32_t channelCount, std::uint32_t frames,
              double sampleRate, std::int64_t position) override;

 private:
  double frequency_;
  float amplitude_;
};

// Digital silence, or a constant offset.
class SilenceSource final : public SignalSource {
 public:
  explicit SilenceSource(float level = 0) : level_(level) {}
  void render(float* const* channels, std::uint32_t channelCount, std::uint32_t frames,
              double sampleRate, std::int64_t position) override;

 private:
  float level_;
};

// How a file source behaves after the file's last frame.
enum class FilePlayback { loop, once };

// A sound file read whole into memory, played at the device's rate, looping
// or once and then silence. Channels beyond the file's repeat its last channel.
class FileSource final : public SignalSource {
 public:
  // Fails when the file cannot be read or holds no audio.
  static Result<std::unique_ptr<FileSource>> load(const std::filesystem::path& path,
                                                  FilePlayback playback = FilePlayback::loop);
  void render(float* const* channels, std::uint32_t channelCount, std::uint32_t frames,
              double sampleRate, std::int64_t position) override;
  double fileRate() const { return rate_; }
  std::uint32_t fileChannels() const { return channels_; }

 private:
  FileSource() = default;
  std::vector<float> samples_;  // interleaved
  std::uint32_t channels_ = 1;
  double rate_ = 0;
  std::int64_t frames_ = 0;
  FilePlayback playback_ = FilePlayback::loop;
};

}  // namespace tavrin::platform
