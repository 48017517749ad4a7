// Setup tool output handling: each line through the flow's handler (mask,
// parse, activity, meter), in lines per second, for download progress lines,
// plan lines and lines that are not events.
#include <benchmark/benchmark.h>

#include "setup/setup_flow.h"

namespace {

// Measures how fast SetupFlow::handle takes in prepared lines. The three benchmarks differ only in
// the lines and the command name they pass to handleLines, which builds the flow over a runner
// that starts no process and replays the lines each pass.
class IdleRunner final : public tavrin::SetupProcessRunner {
 public:
  bool run(const std::string&, const std::vector<std::string>&, const std::map<std::string, std::string>&,
           const std::string&, LineHandler, FinishedHandler) override {
    // Reports a successful start but calls neither handler, so the only lines the flow gets are
    // those handed to it directly.
    return true;
  }
  void cancel() override {}
};

void handleLines(benchmark::State& state, const std::string& command, const std::vector<std::string>& lines) {
  tavrin::DictationPaths paths({}, "/tmp", std::nullopt, std::nullopt);
  tavrin::SetupFlow flow(paths, std::make_shared<IdleRunner>());
  double now = 0;
  // Each reading moves the clock on by 0.1, so the time the flow sees depends on the number of
  // readings and not on machine speed.
  flow.clock = [&now] { return now += 0.1; };
  std::size_t handled = 0;
  for (auto _ : state) {
    for (const auto& line : lines) flow.handle(line, command);
    handled += lines.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(handled));
}

void BM_ProgressLines(benchmark::State& state) {
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) {
    // For i = 99, done is 990, giving pct 99 and done_bytes 990000000.
    const double done = 10.0 * i;
    lines.push_back(R"({"step": "models.flex", "status": "progress", "pct": )" + std::to_string(done / 10) +
                    R"(, "detail": "downloading model.safetensors: )" + std::to_string(done) +
                    R"( / 4890.5 MB, 7.2 MB/s", "data": {"done_bytes": )" + std::to_string(static_cast<long>(done * 1e6)) +
                    R"(, "total_bytes": 4890500000, "mb_per_s": 7.2}})");
  }
  handleLines(state, "models", lines);
}
BENCHMARK(BM_ProgressLines);

void BM_PlanLines(benchmark::State& state) {
  // The raw string needs its x delimiter because the text itself holds a parenthesis followed by a
  // quote, which would end a plain one.
  handleLines(state, "check",
              {R"x({"step": "check.plan", "status": "ok", "pct": null, "detail": "models/flex: install (~2.45 GB download, ~2.45 GB disk)"})x"});
}
BENCHMARK(BM_PlanLines);

void BM_NonEventLines(benchmark::State& state) {
  handleLines(state, "models", {"  File \"/home/someone/setup/vemovantle_setup.py\", line 42, in copy_model  "});
}
BENCHMARK(BM_NonEventLines);

}  // namespace
