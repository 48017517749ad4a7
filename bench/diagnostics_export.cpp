// One diagnostics export from a full log set: five log files of 2 MiB of
// realistic lines, a status snapshot, an engine error tail and a setup log.
// Measures the whole build (re-filtering every line, staging, the audio
// guard, the in-memory zip and the exclusive write) and reports the input rate.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "foundation/diagnostics_readme.h"
#include "platform/system_info.h"
#include "support/diagnostics_archive.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Appends lines until the text is within 400 bytes of the requested size, so the last pass can add
// both a result and a warning line and, with a short home path, still end under it: for 2,097,152
// bytes it stops at the first length of 2,096,752 or more. The subtraction is unsigned, so bytes
// must be at least 400.
std::string logFile(const std::string& home, std::size_t bytes) {
  std::string text;
  int n = 0;
  while (text.size() < bytes - 400) {
    text += "2026-12-16T14:00:00.000Z INFO  request   result id=3f2a9c1e chars=" + std::to_string(n % 97) +
            " audio_s=2.500 path=\"" + home + "/Library/Application Support/Tavrin/take " + std::to_string(n) +
            "/audio.wav\"\n";
    // Zero counts as a multiple of 50, so a warning follows the first line, then those numbered
    // 50, 100 and so on.
    if (n % 50 == 0) text += "2026-12-16T14:00:01.000Z WARN  request   error code=E reason=\"some words said\"\n";
    ++n;
  }
  return text;
}

void BM_ExportFullLogSet(benchmark::State& state) {
  tavrin::testing::TempDir dir;
  const std::string home = tavrin::platform::homeDirectory().string();
  std::vector<fs::path> logs;
  std::int64_t inputBytes = 0;
  for (int i = 0; i < 5; ++i) {
    // The first file has the bare name and the other four end in .1 to .4.
    fs::path path = dir / (i == 0 ? std::string("vemovantle.log") : "vemovantle.log." + std::to_string(i));
    std::string text = logFile(home, 2'097'152);
    tavrin::testing::writeFile(path, text);
    logs.push_back(path);
    inputBytes += static_cast<std::int64_t>(text.size());
  }
  fs::path data = dir / "data";
  std::string status = "{\"status\":\"Ready\",\"microphoneUID\":\"AA\",\"items\":[";
  // The comma goes before each object except the first, which keeps the array valid JSON. The home
  // path is inserted unescaped, so it must hold no quote or backslash.
  for (int i = 0; i < 2000; ++i) status += (i ? "," : "") + std::string("{\"k\":\"") + home + "/x\",\"n\":" + std::to_string(i) + "}";
  status += "]}";
  tavrin::testing::writeFile(data / "runtime-status.json", status);
  std::string tail;
  for (int i = 0; i < 4000; ++i) tail += "Traceback line " + std::to_string(i) + " File \"" + home + "/engine.py\"\n";
  tavrin::testing::writeFile(data / "last-error.log", tail);
  tavrin::testing::writeFile(data / "setup.log", tail);
  // The tail counts twice because the same text is written to both last-error.log and setup.log;
  // the short system, settings and readme texts are left out of the rate.
  inputBytes += static_cast<std::int64_t>(status.size() + 2 * tail.size());

  tavrin::DiagnosticsArchiveInputs inputs{logs, data, "system\n", "settings\n", tavrin::diagnosticsReadmeText()};
  int round = 0;
  for (auto _ : state) {
    // Each round gets its own file name, and the archive is removed with the clock stopped, so
    // deletion isn't timed and archives don't pile up.
    fs::path zip = dir / ("bundle-" + std::to_string(round++) + ".zip");
    auto built = tavrin::DiagnosticsArchive::build(inputs, zip);
    if (!built) state.SkipWithError(built.error().message.c_str());
    state.PauseTiming();
    fs::remove(zip);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * inputBytes);
}
BENCHMARK(BM_ExportFullLogSet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
