// Lines per second through the diagnostics log: formatting, the privacy rules
// (forbidden keys, redaction of home folders, capping, quoting) and the write
// to disk with rotation, measured from the first log call to the synced file.
// spdlog's synchronous basic file sink writes the same line shape with the same
// flushing beside it; BM_LogVersusSpdlog reports the ratio of the two rates.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/diagnostics_log.h"
#include "platform/environment.h"
#include "support/temp_dir.h"

namespace {

using tavrin::DiagnosticLevel;
using tavrin::DiagnosticsLog;
using tavrin::DiagnosticValue;

constexpr int kBatch = 1000;

// One batch of the take-result line, then everything synced to disk.
class TavrinLines {
 public:
  explicit TavrinLines(const tavrin::testing::TempDir& dir)
      : path_((dir / "home").string() + "/Library/Application Support/Vemo Dictation/take 12/audio.wav"),
        log_(dir / "Logs") {}

  void batch(int count) {
    for (int i = 0; i < count; ++i) {
      log_.log(DiagnosticLevel::info, "request", "result",
               {{"id", DiagnosticValue::s("3f2a9c1e")},
                {"path", DiagnosticValue::s(path_)},
                {"device", DiagnosticValue::s("/Users/someone/Library/mic")},
                {"text", DiagnosticValue::s("never written")},
                {"audio_s", DiagnosticValue::d(2.5)},
                {"chunks", DiagnosticValue::i(i)},
                {"punctuation_applied", DiagnosticValue::b(true)}});
    }
    log_.flushSync();
  }

 private:
  std::string path_;
  DiagnosticsLog log_;
};

// The same line shape through spdlog: local time with milliseconds and zone,
// padded level and component, the fields with the values the privacy rules
// leave; flushed and synced like the log above.
class SpdlogLines {
 public:
  explicit SpdlogLines(const tavrin::testing::TempDir& dir)
      : file_((dir / "spdlog.log").string()),
        logger_(std::make_shared<spdlog::logger>(
            "request", std::make_shared<spdlog::sinks::basic_file_sink_st>(file_, true))) {
    logger_->set_pattern("%Y-%m-%dT%H:%M:%S.%e%z %-5!l %-9!n %v");
    logger_->set_level(spdlog::level::info);
    syncFd_ = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC);
  }
  ~SpdlogLines() {
    if (syncFd_ >= 0) ::close(syncFd_);
  }

  void batch(int count) {
    for (int i = 0; i < count; ++i) {
      logger_->info("result id={} path={} device={} audio_s={:.3f} chunks={} punctuation_applied={}", "3f2a9c1e",
                    "\"~/Library/Application Support/Vemo Dictation/take 12/audio.wav\"",
                    "/Users/<user>/Library/mic", 2.5, i, true);
    }
    logger_->flush();
    if (syncFd_ >= 0) ::fsync(syncFd_);
  }

 private:
  std::string file_;
  std::shared_ptr<spdlog::logger> logger_;
  int syncFd_ = -1;
};

void useTempHome(const tavrin::testing::TempDir& dir) {
  setenv("HOME", (dir / "home").c_str(), 1);
  tavrin::platform::refreshEnvironment();
}

void BM_LogLinesToDisk(benchmark::State& state) {
  tavrin::testing::TempDir dir;
  useTempHome(dir);
  const auto batch = static_cast<int>(state.range(0));
  TavrinLines lines(dir);
  for (auto _ : state) lines.batch(batch);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_LogLinesToDisk)->Arg(kBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpdlogLinesToDisk(benchmark::State& state) {
  tavrin::testing::TempDir dir;
  const auto batch = static_cast<int>(state.range(0));
  SpdlogLines lines(dir);
  for (auto _ : state) lines.batch(batch);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_SpdlogLinesToDisk)->Arg(kBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Both loggers in turns within one run, so the machine's state is shared; the
// counter "ratio" is the log's lines per second over spdlog's (goal: 0.5 or
// more), from the median batch of each, so a batch that met a slow disk sync
// or a busy machine on one side does not decide it. "cpu_ratio" is the same
// for the process's CPU time (the log's queue thread included).
void BM_LogVersusSpdlog(benchmark::State& state) {
  tavrin::testing::TempDir dir;
  useTempHome(dir);
  TavrinLines ours(dir);
  SpdlogLines theirs(dir);
  using Clock = std::chrono::steady_clock;
  std::vector<double> ourTimes, theirTimes, ourCpu, theirCpu;
  for (auto _ : state) {
    const double cpu0 = processCpuSeconds();
    const auto start = Clock::now();
    ours.batch(kBatch);
    const auto middle = Clock::now();
    const double cpu1 = processCpuSeconds();
    theirs.batch(kBatch);
    const auto end = Clock::now();
    const double cpu2 = processCpuSeconds();
    ourTimes.push_back(std::chrono::duration<double>(middle - start).count());
    theirTimes.push_back(std::chrono::duration<double>(end - middle).count());
    ourCpu.push_back(cpu1 - cpu0);
    theirCpu.push_back(cpu2 - cpu1);
  }
  const double ourRate = kBatch / median(ourTimes);
  const double theirRate = kBatch / median(theirTimes);
  state.counters["tavrin_lines_per_s"] = ourRate;
  state.counters["spdlog_lines_per_s"] = theirRate;
  state.counters["ratio"] = ourRate / theirRate;
  state.counters["tavrin_cpu_ms"] = median(ourCpu) * 1e3;
  state.counters["spdlog_cpu_ms"] = median(theirCpu) * 1e3;
  state.counters["cpu_ratio"] = median(theirCpu) / median(ourCpu);
}
BENCHMARK(BM_LogVersusSpdlog)->Unit(benchmark::kMillisecond)->UseRealTime();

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
