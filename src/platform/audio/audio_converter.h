// AudioConverter: converts 32-bit float non-interleaved audio from one rate
// and channel count to another. Channels are mapped first (more to one:
// averaged, the down-mix; one to more: repeated; otherwise the first ones
// kept and the rest silent), then the rate is changed with libsoxr. The
// converter keeps state between buffers; `flush` drains what it still holds
// at the end of the stream, after which it accepts input again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_format.h"
#include "platform/result.h"

namespace tavrin::platform {

class AudioConverter {
 public:
  // Receives converted frames, one pointer per output channel; a failure (a
  // write failure) stops the conversion, which then returns it unchanged.
  using Sink = std::function<Result<void>(const float* const* channels, std::size_t frames)>;

  // Nothing when either format is not float32 non-interleaved or soxr refuses.
  static std::unique_ptr<AudioConverter> make(const AudioFormat& input, const AudioFormat& output);
  ~AudioConverter();
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  const AudioFormat& inputFormat() const { return input_; }
  const AudioFormat& outputFormat() const { return output_; }

  // Converts `frames` frames of the given input channels.
  // The converter's own failures are "Recording conversion failed" (audio domain).
  Result<void> convert(const float* const* channels, std::size_t frames, const Sink& sink);
  Result<void> convert(const AudioBuffer& buffer, const Sink& sink);
  // Ends the stream: everything still held comes out.
  Result<void> flush(const Sink& sink);

 private:
  AudioConverter(const AudioFormat& input, const AudioFormat& output);
  bool mapChannels(const float* const* channels, std::size_t frames);
  Result<void> drain(const float* const* input, std::size_t frames, bool end, const Sink& sink);
  bool resetResampler();

  AudioFormat input_;
  AudioFormat output_;
  void* soxr_ = nullptr;  // soxr_t; none when the rates are equal
  // Buffers and their pointer lists live as long as the converter: converting
  // allocates nothing once the largest buffer has been seen.
  std::vector<std::vector<float>> mapped_;
  std::vector<const float*> mappedPointers_;
  std::vector<std::vector<float>> out_;
  std::vector<float*> outPointers_;
  std::vector<const float*> inPointers_;
};

}  // namespace tavrin::platform
