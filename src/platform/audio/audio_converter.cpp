#include "platform/audio/audio_converter.h"

#include <soxr.h>

#include <algorithm>

namespace tavrin::platform {

namespace {
constexpr std::size_t kChunk = 4096;

Error conversionFailed() { return audioError(AudioErrorCode::conversionFailed, "Recording conversion failed"); }

bool usable(const AudioFormat& f) {
  return f.commonFormat == CommonFormat::float32 && !f.interleaved && f.sampleRate > 0 &&
         f.channelCount > 0;
}
}  // namespace

std::unique_ptr<AudioConverter> AudioConverter::make(const AudioFormat& input, const AudioFormat& output) {
  if (!usable(input) || !usable(output)) return nullptr;
  std::unique_ptr<AudioConverter> converter(new AudioConverter(input, output));
  if (!converter->resetResampler()) return nullptr;
  return converter;
}

AudioConverter::AudioConverter(const AudioFormat& input, const AudioFormat& output)
    : input_(input), output_(output), mapped_(output.channelCount), out_(output.channelCount) {
  for (auto& channel : out_) channel.resize(kChunk);
}

AudioConverter::~AudioConverter() {
  if (soxr_) soxr_delete(static_cast<soxr_t>(soxr_));
}

bool AudioConverter::resetResampler() {
  if (soxr_) soxr_delete(static_cast<soxr_t>(soxr_));
  soxr_ = nullptr;
  if (input_.sampleRate == output_.sampleRate) return true;
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_ = soxr_create(input_.sampleRate, output_.sampleRate, output_.channelCount, &error, &io,
                      &quality, nullptr);
  return soxr_ && !error;
}

bool AudioConverter::mapChannels(const float* const* channels, std::size_t frames) {
  const std::uint32_t in = input_.channelCount;
  const std::uint32_t out = output_.channelCount;
  for (std::uint32_t c = 0; c < out; ++c) mapped_[c].resize(frames);
  if (out == 1 && in > 1) {
    const float scale = 1.0f / float(in);
    for (std::size_t k = 0; k < frames; ++k) {
      float sum = 0;
      for (std::uint32_t c = 0; c < in; ++c) sum += channels[c][k];
      mapped_[0][k] = sum * scale;
    }
    return true;
  }
  for (std::uint32_t c = 0; c < out; ++c) {
    if (in == 1) {
      std::copy_n(channels[0], frames, mapped_[c].data());
    } else if (c < in) {
      std::copy_n(channels[c], frames, mapped_[c].data());
    } else {
      std::fill(mapped_[c].begin(), mapped_[c].end(), 0.0f);
    }
  }
  return true;
}

Result<void> AudioConverter::drain(const float* const* input, std::size_t frames, bool end, const Sink& sink) {
  std::vector<float*> outPtrs;
  for (auto& channel : out_) outPtrs.push_back(channel.data());
  std::vector<const float*> inPtrs(output_.channelCount);
  std::size_t offset = 0;
  auto* s = static_cast<soxr_t>(soxr_);
  for (int guard = 0; guard < 1'000'000; ++guard) {
    const std::size_t remaining = frames - offset;
    for (std::uint32_t c = 0; c < output_.channelCount && input; ++c) inPtrs[c] = input[c] + offset;
    std::size_t used = 0;
    std::size_t made = 0;
    soxr_error_t e = nullptr;
    if (end) {
      e = soxr_process(s, nullptr, 0, nullptr, outPtrs.data(), kChunk, &made);
    } else {
      e = soxr_process(s, inPtrs.data(), remaining, &used, outPtrs.data(), kChunk, &made);
    }
    if (e) return conversionFailed();
    offset += used;
    if (made > 0) {
      if (auto written = sink(outPtrs.data(), made); !written) return written;
    }
    if (end && made == 0) return resetResampler() ? success() : conversionFailed();
    if (!end && offset >= frames && made < kChunk) return success();
  }
  return conversionFailed();
}

Result<void> AudioConverter::convert(const float* const* channels, std::size_t frames, const Sink& sink) {
  if (frames == 0) return success();
  mapChannels(channels, frames);
  std::vector<const float*> mapped;
  for (auto& channel : mapped_) mapped.push_back(channel.data());
  if (!soxr_) return sink(mapped.data(), frames);
  return drain(mapped.data(), frames, false, sink);
}

Result<void> AudioConverter::convert(const AudioBuffer& buffer, const Sink& sink) {
  if (!buffer.format().sameShape(input_)) return conversionFailed();
  auto channels = buffer.channelPointers();
  return convert(channels.data(), buffer.frameLength(), sink);
}

Result<void> AudioConverter::flush(const Sink& sink) {
  if (!soxr_) return success();
  return drain(nullptr, 0, true, sink);
}

}  // namespace tavrin::platform
