// The recording tick's work for one live piece at the end of a 30-minute long
// dictation: cut the last 31 s of the long-capture file on disk into a piece
// WAV and build the piece's request line. Reported per piece, in ms.
#include <benchmark/benchmark.h>

#include <fstream>
#include <vector>

#include "capture/pcm16_wav.h"
#include "engine/progressive_plan.h"
#include "engine/progressive_run.h"
#include "engine/segment_request.h"
#include "platform/json.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tavrin::ProgressivePlan;

constexpr std::int64_t kThirtyMinutes = 1800 * ProgressivePlan::rate;

// A 30-minute long-capture file: the header and a quiet ramp, written in 1 MB blocks.
void writeLongCapture(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  const auto header = tavrin::pcm16WAVHeader(kThirtyMinutes, 16000);
  out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
  std::vector<char> block(1 << 20);
  for (std::size_t k = 0; k < block.size(); ++k) block[k] = char(k * 7);
  for (std::int64_t left = kThirtyMinutes * 2; left > 0; left -= std::int64_t(block.size())) {
    out.write(block.data(), std::streamsize(std::min<std::int64_t>(left, std::int64_t(block.size()))));
  }
}

void pieceAtThirtyMinutes(benchmark::State& state) {
  tavrin::testing::TempDir dir;
  const fs::path capture = dir.path() / "audio.wav";
  writeLongCapture(capture);
  fs::create_directory(dir.path() / "worker");
  tavrin::ProgressiveRun run("5E2A5F3C-1B7D-4C55-9F00-0123456789AB");
  const std::int64_t cursor = kThirtyMinutes - ProgressivePlan::hardMax;
  const auto piece = ProgressivePlan::next(kThirtyMinutes, cursor, std::nullopt).value();
  tavrin::TranscriptionRequest::Facts facts;
  facts.language = "en";
  facts.mode = "mixed";
  for (auto _ : state) {
    const std::string id = run.pieceID();
    const fs::path file = dir.path() / "worker" / tavrin::ProgressiveRun::pieceFileName(id);
    if (!tavrin::writePCM16Window(capture, piece.start, piece.end, file)) state.SkipWithError("window failed");
    facts.id = id;
    facts.path = file.string();
    const auto request =
        tavrin::SegmentRequest::build(facts, {run.session(), run.index(), piece.overlap, false, piece.force});
    benchmark::DoNotOptimize(tavrin::platform::dumpJson(request));
  }
  state.counters["piece_s"] = double(piece.end - piece.start) / ProgressivePlan::rate;
}

BENCHMARK(pieceAtThirtyMinutes)->Unit(benchmark::kMillisecond);

}  // namespace
