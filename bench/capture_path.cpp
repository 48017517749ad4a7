// Device buffers through conversion into the long-dictation WAV writer, on one
// core. The counter "x_realtime" is seconds of audio handled per second of CPU.
#include <benchmark/benchmark.h>

#include "capture/capture_writer.h"
#include "platform/audio/signal_source.h"
#include "support/temp_dir.h"

namespace {

using tavrin::platform::AudioBuffer;
using tavrin::platform::AudioFormat;

void captureToWav(benchmark::State& state) {
  const AudioFormat input{double(state.range(0)), std::uint32_t(state.range(1))};
  tavrin::testing::TempDir dir;
  tavrin::platform::SineSource sine(440, 0.5f);
  // One second of device audio in 1024-frame buffers, rendered once.
  std::vector<AudioBuffer> second;
  for (std::int64_t at = 0; at < std::int64_t(input.sampleRate); at += 1024) {
    AudioBuffer buffer(input, 1024);
    buffer.setFrameLength(1024);
    auto channels = buffer.channelPointers();
    sine.render(channels.data(), input.channelCount, 1024, input.sampleRate, at);
    second.push_back(std::move(buffer));
  }
  tavrin::LongCaptureWriter writer(dir.path() / "audio.wav", input);
  double seconds = 0;
  for (auto _ : state) {
    for (const auto& buffer : second) writer.append(buffer).ignore();
    seconds += double(second.size() * 1024) / input.sampleRate;
  }
  benchmark::DoNotOptimize(writer.finish());
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

BENCHMARK(captureToWav)->Args({48000, 2})->Args({44100, 1})->Args({16000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
