/*
 * Samples pass through two stages. Each convert call writes them into the converter's own buffers
 * in the output channel layout, then hands these straight to the sink when the rates are equal, or
 * feeds them to soxr, whose output reaches the sink in blocks. Since soxr holds samples back
 * between calls, a stream is a run of convert calls closed by one flush. The scratch buffers and
 * the soxr handle are shared by these calls without a lock, so one converter serves one stream at
 * a time.
 */
#include "platform/audio/audio_converter.h"

#include <soxr.h>

#include <algorithm>

namespace tavrin::platform {

namespace {
// Frames per resampler output block; drain also uses it to tell whether soxr may have more output
// ready.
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
    : input_(input),
      output_(output),
      mapped_(output.channelCount),
      mappedPointers_(output.channelCount),
      out_(output.channelCount),
      outPointers_(output.channelCount),
      inPointers_(output.channelCount) {
  // These blocks are never resized later, so the pointers taken here hold for the converter's
  // whole life.
  for (std::uint32_t c = 0; c < output.channelCount; ++c) {
    out_[c].resize(kChunk);
    outPointers_[c] = out_[c].data();
  }
}

AudioConverter::~AudioConverter() {
  if (soxr_) soxr_delete(static_cast<soxr_t>(soxr_));
}

// Replaces the resampler with a fresh one that remembers no earlier audio. For equal rates soxr_
// stays null, which convert and flush take as the sign to skip resampling.
bool AudioConverter::resetResampler() {
  if (soxr_) soxr_delete(static_cast<soxr_t>(soxr_));
  soxr_ = nullptr;
  if (input_.sampleRate == output_.sampleRate) return true;
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // The channel count is the output's because mapping has already happened when soxr sees the
  // samples.
  soxr_ = soxr_create(input_.sampleRate, output_.sampleRate, output_.channelCount, &error, &io,
                      &quality, nullptr);
  return soxr_ && !error;
}

// Channel-major passes over whole buffers, so each loop is a plain vectorisable
// sweep. The down-mix adds the channels in order onto zero and scales, exactly
// as a per-frame sum would.
bool AudioConverter::mapChannels(const float* const* channels, std::size_t frames) {
  const std::uint32_t in = input_.channelCount;
  const std::uint32_t out = output_.channelCount;
  for (std::uint32_t c = 0; c < out; ++c) {
    // The buffers only grow, and a resize may move them, so the pointer is taken again each time.
    if (mapped_[c].size() < frames) mapped_[c].resize(frames);
    mappedPointers_[c] = mapped_[c].data();
  }
  if (out == 1 && in > 1) {
    float* mix = mapped_[0].data();
    const float* first = channels[0];
    for (std::size_t k = 0; k < frames; ++k) mix[k] = 0.0f + first[k];
    for (std::uint32_t c = 1; c < in; ++c) {
      const float* channel = channels[c];
      for (std::size_t k = 0; k < frames; ++k) mix[k] += channel[k];
    }
    // Averaging keeps the mix within the range of its inputs: stereo samples 0.5 and 0.25 sum to
    // 0.75 and give 0.375.
    const float scale = 1.0f / float(in);
    for (std::size_t k = 0; k < frames; ++k) mix[k] *= scale;
    return true;
  }
  for (std::uint32_t c = 0; c < out; ++c) {
    if (in == 1) {
      std::copy_n(channels[0], frames, mapped_[c].data());
    } else if (c < in) {
      std::copy_n(channels[c], frames, mapped_[c].data());
    } else {
      std::fill_n(mapped_[c].data(), frames, 0.0f);
    }
  }
  return true;
}

Result<void> AudioConverter::drain(const float* const* input, std::size_t frames, bool end, const Sink& sink) {
  std::vector<float*>& outPtrs = outPointers_;
  std::vector<const float*>& inPtrs = inPointers_;
  std::size_t offset = 0;
  auto* s = static_cast<soxr_t>(soxr_);
  // The bound turns a resampler that never finishes into a failure instead of an endless loop.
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
    // After the end of input soxr takes no more samples, so once it runs dry a new resampler is
    // made for the next stream.
    if (end && made == 0) return resetResampler() ? success() : conversionFailed();
    // A full block of 4096 frames may mean more is waiting, so the loop goes round again even when
    // the input is used up; a shorter block means soxr is waiting for input.
    if (!end && offset >= frames && made < kChunk) return success();
  }
  return conversionFailed();
}

Result<void> AudioConverter::convert(const float* const* channels, std::size_t frames, const Sink& sink) {
  if (frames == 0) return success();
  mapChannels(channels, frames);
  if (!soxr_) return sink(mappedPointers_.data(), frames);
  return drain(mappedPointers_.data(), frames, false, sink);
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
