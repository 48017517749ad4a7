// One native helper call end to end: the private folder, the real helper child
// (this build's application with "--native-media-helper", as the running
// application starts it, not through the `tavrin` front), its reply read and
// parsed, and the clean-up. The parent's stand-in reports the player running
// with Automation granted so the call reaches the child; the child, on this
// machine, answers that the player is not running. The budget is 1.5 s.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "media/mac_media_adapter.h"
#include "media/process_native_helper_runner.h"
#include "selftest/scripted_script_executor.h"
#include "support/temp_dir.h"

namespace {

using namespace tavrin;

void BM_NativeHelperCall(benchmark::State& state) {
  const std::filesystem::path executable = std::filesystem::path(std::getenv("TAVRIN_BUILD_DIR")) / "tavrin-app";
  if (!std::filesystem::exists(executable)) {
    state.SkipWithError("the tavrin-app executable is not built");
    return;
  }
  testing::TempDir temp;
  ProcessNativeHelperOptions options;
  options.executable = [executable] { return std::optional(executable); };
  options.temporaryRoot = temp.path();
  ProcessNativeHelperRunner runner(std::move(options));
  ScriptedScriptExecutor executor;
  executor.setApplication("com.apple.Music", {});
  MediaAdapterServices services;
  services.executor = &executor;
  services.helper = &runner;
  MacMediaAdapter music("Music", "com.apple.Music", MediaAdapterKind::player, std::move(services));

  for (auto _ : state) {
    benchmark::DoNotOptimize(music.executeNative("snapshot", "", 0));
    if (music.error() != "Native player is not running") {
      state.SkipWithError(("unexpected reply: " + music.error()).c_str());
      return;
    }
  }
}
BENCHMARK(BM_NativeHelperCall)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
