// Keeping a failed take: a five-minute 48 kHz mono recording (the take's float
// file) copied into the recovery store as the compact 16 kHz mono 16-bit WAV,
// the store's listing and room-making included. Wall time per kept recording;
// the counter "x_realtime" is seconds of audio kept per second of wall time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "capture/failed_recordings.h"
#include "foundation/diagnostics_log.h"
#include "platform/audio/audio_file.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tavrin::platform::AudioBuffer;
using tavrin::platform::AudioFormat;

constexpr double rate = 48'000;
constexpr double seconds = 300;

// A 440 Hz tone written in one-second blocks, as the take's writer leaves it.
void writeRecording(const fs::path& file) {
  const AudioFormat format{rate, 1};
  auto created = tavrin::platform::AudioFileWriter::create(file, format);
  if (!created) return;
  auto& writer = *created;
  AudioBuffer block(format, std::uint32_t(rate));
  block.setFrameLength(std::uint32_t(rate));
  for (int second = 0; second < int(seconds); ++second) {
    for (std::uint32_t k = 0; k < block.frameLength(); ++k) {
      const double t = second + k / rate;
      block.channel(0)[k] = 0.25f * float(std::sin(2 * M_PI * 440 * t));
    }
    if (!writer->write(block)) return;
  }
  writer->close();
}

void keepFailedRecording(benchmark::State& state) {
  tavrin::testing::TempDir dir;
  const fs::path recording = dir / "capture.caf";
  writeRecording(recording);
  tavrin::DiagnosticsLog quiet(dir / "Logs", false);
  tavrin::platform::SystemClock clock;
  const auto expected = std::int64_t(rate * seconds);
  for (auto _ : state) {
    auto kept = tavrin::retainFailedCapture(recording, dir / "recovery", expected, clock.wallNow(), quiet);
    if (!kept) {
      state.SkipWithError("the recording was not kept");
      break;
    }
    state.PauseTiming();
    fs::remove_all(kept->parent_path());
    state.ResumeTiming();
  }
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(keepFailedRecording)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
