// Device buffers through conversion into the long-dictation WAV writer, on one
// core. The counter "x_realtime" is seconds of audio handled per second of CPU.
// BM_CaptureVersusSox converts the same 48 kHz stereo audio to a 16 kHz mono
// 16-bit WAV with the sox command (high-quality rate, no dither, as ours) in
// the same run; "ratio" is sox's CPU seconds over ours (goal: 1 or more).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture_writer.h"
#include "platform/audio/signal_source.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using tavrin::platform::AudioBuffer;
using tavrin::platform::AudioFormat;

// Audio rendered once in 1024-frame buffers, as the device hands it over.
std::vector<AudioBuffer> deviceBuffers(const AudioFormat& input, double seconds) {
  tavrin::platform::SineSource sine(440, 0.5f);
  std::vector<AudioBuffer> buffers;
  const auto frames = std::int64_t(input.sampleRate * seconds);
  for (std::int64_t at = 0; at < frames; at += 1024) {
    AudioBuffer buffer(input, 1024);
    buffer.setFrameLength(1024);
    auto channels = buffer.channelPointers();
    sine.render(channels.data(), input.channelCount, 1024, input.sampleRate, at);
    buffers.push_back(std::move(buffer));
  }
  return buffers;
}

void captureToWav(benchmark::State& state) {
  const AudioFormat input{double(state.range(0)), std::uint32_t(state.range(1))};
  tavrin::testing::TempDir dir;
  const std::vector<AudioBuffer> second = deviceBuffers(input, 1.0);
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

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The buffers as sox reads raw input: interleaved 32-bit float.
void writeInterleaved(const std::vector<AudioBuffer>& buffers, const std::filesystem::path& file) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return;
  std::vector<float> frames;
  for (const auto& buffer : buffers) {
    frames.clear();
    for (std::uint32_t i = 0; i < buffer.frameLength(); ++i) {
      for (std::uint32_t c = 0; c < buffer.format().channelCount; ++c) frames.push_back(buffer.channel(c)[i]);
    }
    std::fwrite(frames.data(), sizeof(float), frames.size(), out);
  }
  std::fclose(out);
}

// sox's CPU seconds (user and system) for one conversion; negative on failure.
double soxConvert(const std::filesystem::path& raw, const std::filesystem::path& wav) {
  std::vector<std::string> args = {"sox", "-D", "-t", "raw", "-r", "48000", "-c", "2", "-e", "floating-point",
                                   "-b", "32", raw.string(), "-b", "16", wav.string(), "channels", "1", "rate",
                                   "-h", "16000"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_CaptureVersusSox(benchmark::State& state) {
  constexpr double kSeconds = 20;
  const AudioFormat input{48000, 2};
  tavrin::testing::TempDir dir;
  const std::vector<AudioBuffer> audio = deviceBuffers(input, kSeconds);
  writeInterleaved(audio, dir.path() / "input.f32");
  double ourCpu = 0;
  double soxCpu = 0;
  for (auto _ : state) {
    const double start = threadCpuSeconds();
    tavrin::LongCaptureWriter writer(dir.path() / "ours.wav", input);
    for (const auto& buffer : audio) writer.append(buffer).ignore();
    benchmark::DoNotOptimize(writer.finish());
    ourCpu += threadCpuSeconds() - start;
    const double sox = soxConvert(dir.path() / "input.f32", dir.path() / "sox.wav");
    if (sox < 0) {
      state.SkipWithError("sox is not installed or failed");
      return;
    }
    soxCpu += sox;
  }
  const double audioSeconds = kSeconds * double(state.iterations());
  state.counters["tavrin_x_realtime"] = audioSeconds / ourCpu;
  state.counters["sox_x_realtime"] = audioSeconds / soxCpu;
  state.counters["ratio"] = soxCpu / ourCpu;
}
BENCHMARK(BM_CaptureVersusSox)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
