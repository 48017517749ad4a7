/*
 * Fills per-channel float buffers with a sine, a constant level or a decoded file. Each value
 * depends on the absolute device position passed in, so no source keeps a play cursor and calls
 * may start at any position from zero up. `load` decodes the whole file first, leaving `render`
 * only memory copies.
 */
#include "platform/audio/signal_source.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/audio/audio_format.h"

namespace tavrin::platform {

void SineSource::render(float* const* channels, std::uint32_t channelCount, std::uint32_t frames,
                        double sampleRate, std::int64_t position) {
  for (std::uint32_t k = 0; k < frames; ++k) {
    // The phase from the absolute position keeps long runs exact.
    const double cycles = std::fmod(double(position + k) * frequency_ / sampleRate, 1.0);
    // At 12000 Hz and a 48000 Hz rate, frame 1 is 0.25 cycles in, so the sine is 1 and the output
    // equals the amplitude.
    const float v = amplitude_ * float(std::sin(cycles * 2 * std::numbers::pi));
    for (std::uint32_t c = 0; c < channelCount; ++c) channels[c][k] = v;
  }
}

void SilenceSource::render(float* const* channels, std::uint32_t channelCount,
                           std::uint32_t frames, double, std::int64_t) {
  for (std::uint32_t c = 0; c < channelCount; ++c) std::fill_n(channels[c], frames, level_);
}

Result<std::unique_ptr<FileSource>> FileSource::load(const std::filesystem::path& path, FilePlayback playback) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    return audioError(AudioErrorCode::fileFailed, std::string("cannot read sound file: ") + sf_strerror(nullptr));
  }
  std::unique_ptr<FileSource> source(new FileSource());
  // At least 1, because `render` computes `channels_ - 1` on an unsigned value.
  source->channels_ = std::uint32_t(std::max(info.channels, 1));
  source->rate_ = info.samplerate;
  source->playback_ = playback;
  source->samples_.resize(std::size_t(info.frames) * source->channels_);
  // The count really decoded, which may be below the header's; `render` wraps or ends here, not in
  // the unread zeros.
  source->frames_ = sf_readf_float(file, source->samples_.data(), info.frames);
  sf_close(file);
  // Also keeps the modulo in `render` from dividing by zero.
  if (source->frames_ <= 0) return audioError(AudioErrorCode::fileFailed, "sound file holds no audio");
  return source;
}

void FileSource::render(float* const* channels, std::uint32_t channelCount, std::uint32_t frames,
                        double, std::int64_t position) {
  for (std::uint32_t k = 0; k < frames; ++k) {
    if (playback_ == FilePlayback::once && position + k >= frames_) {
      for (std::uint32_t c = 0; c < channelCount; ++c) channels[c][k] = 0.0f;
      continue;
    }
    // With 100 file frames, device frame 105 reads file frame 5.
    const std::int64_t at = (position + k) % frames_;
    for (std::uint32_t c = 0; c < channelCount; ++c) {
      const std::uint32_t from = std::min(c, channels_ - 1);
      channels[c][k] = samples_[std::size_t(at) * channels_ + from];
    }
  }
}

}  // namespace tavrin::platform
