// One heartbeat beat of the assembled application while idle: the key-monitor
// and idle-memory steps, the runtime status document built from every
// subsystem's facts, serialised with sorted keys and written atomically (a
// private temporary file renamed over the document). Building the document
// alone is measured as well.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/app_assembly.h"
#include "controller/dictation.h"
#include "platform/keyboard/keyboard.h"
#include "platform/run_loop.h"
#include "support/temp_dir.h"

namespace {

using namespace tavrin;

struct HeartbeatBench {
  HeartbeatBench() : loopOverride(loop), log(home.path() / "logs") {
    Dictation::Options options;
    options.arguments = std::vector<std::string>{"tavrin"};
    options.paths = DictationPaths({{"VEMO_DICTATION_DATA", (home.path() / "data").string()}},
                                   home.path().string(), std::nullopt, std::nullopt);
    options.log = &log;
    options.clock = &clock;
    options.preferences = platform::Preferences("com.bench.tavrin", home.path() / "prefs");
    options.bundleInfo = platform::Json{{"CFBundleIdentifier", "com.bench.tavrin"}};
    dictation = std::make_unique<Dictation>(std::move(options));
    assembly = assembleApplication(*dictation, platform::Keyboard::shared());
    std::filesystem::create_directories(dictation->paths.data());
  }

  ~HeartbeatBench() {
    assembly.reset();
    dictation.reset();
  }

  testing::TempDir home;
  platform::ManualClock clock;
  platform::RunLoop loop{&clock};
  platform::MainRunLoopOverride loopOverride;
  DiagnosticsLog log;
  std::unique_ptr<Dictation> dictation;
  std::unique_ptr<AppAssembly> assembly;
};

void BM_HeartbeatBeat(benchmark::State& state) {
  HeartbeatBench bench;
  for (auto _ : state) bench.dictation->heartbeat();
  if (!std::filesystem::exists(bench.dictation->runtimeStatusFile())) state.SkipWithError("no status document");
}
BENCHMARK(BM_HeartbeatBeat)->Unit(benchmark::kMicrosecond);

void BM_RuntimeStatusDocument(benchmark::State& state) {
  HeartbeatBench bench;
  for (auto _ : state) benchmark::DoNotOptimize(bench.dictation->runtimeStatus.document());
}
BENCHMARK(BM_RuntimeStatusDocument)->Unit(benchmark::kMicrosecond);

}  // namespace
