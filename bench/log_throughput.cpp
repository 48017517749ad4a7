// Lines per second through the diagnostics log: formatting, the privacy rules
// (forbidden keys, redaction of home folders, capping, quoting) and the write
// to disk with rotation, measured from the first log call to the synced file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "foundation/diagnostics_log.h"
#include "support/temp_dir.h"

namespace {

using tavrin::DiagnosticLevel;
using tavrin::DiagnosticsLog;
using tavrin::DiagnosticValue;

void BM_LogLinesToDisk(benchmark::State& state) {
  tavrin::testing::TempDir dir;
  setenv("HOME", (dir / "home").c_str(), 1);
  const std::string path = (dir / "home").string() + "/Library/Application Support/Vemo Dictation/take 12/audio.wav";
  const auto batch = static_cast<int>(state.range(0));
  DiagnosticsLog log(dir / "Logs");
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      log.log(DiagnosticLevel::info, "request", "result",
              {{"id", DiagnosticValue::s("3f2a9c1e")},
               {"path", DiagnosticValue::s(path)},
               {"device", DiagnosticValue::s("/Users/someone/Library/mic")},
               {"text", DiagnosticValue::s("never written")},
               {"audio_s", DiagnosticValue::d(2.5)},
               {"chunks", DiagnosticValue::i(i)},
               {"punctuation_applied", DiagnosticValue::b(true)}});
    }
    log.flushSync();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_LogLinesToDisk)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FormatOnly(benchmark::State& state) {
  const tavrin::DiagnosticFields fields = {{"id", DiagnosticValue::s("3f2a9c1e")},
                                           {"path", DiagnosticValue::s("/Users/someone/Library/x y")},
                                           {"audio_s", DiagnosticValue::d(2.5)},
                                           {"text", DiagnosticValue::s("never written")}};
  const auto at = std::chrono::system_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(DiagnosticsLog::format(DiagnosticLevel::info, "request", "result", fields, at));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatOnly);

// The two largest parts of formatting a line.
void BM_Timestamp(benchmark::State& state) {
  const auto at = std::chrono::system_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(DiagnosticsLog::timestamp(at));
}
BENCHMARK(BM_Timestamp);

void BM_RedactOtherHome(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DiagnosticsLog::redact("/Users/someone/Library/x y"));
}
BENCHMARK(BM_RedactOtherHome);

}  // namespace
