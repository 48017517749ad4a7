// One render() of the setup window's install page while the speech model
// downloads, with a full 300-line activity log: with the log unchanged (a
// redraw after a window activation) and with one new progress line each time
// (the log view is rewritten), in microseconds per render.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/stand_in_machine.h"
#include "platform/ui/application.h"
#include "selftest/fake_setup_runner.h"
#include "selftest/setup_selftest_scenarios.h"
#include "setup/setup_flow.h"
#include "setup_window/setup_window_controller.h"
#include "support/temp_dir.h"

namespace {

std::string progressLine(long step) {
  const double done = 1.0 * static_cast<double>(step % 4000);
  return R"({"step": "models.flex", "status": "progress", "pct": 1, "detail": "downloading model.safetensors: )" +
         std::to_string(done) + R"( / 4890.5 MB, 7.2 MB/s", "data": {"done_bytes": )" +
         std::to_string(static_cast<long>(done * 1e6)) + R"(, "total_bytes": 4890500000, "mb_per_s": 7.2}})";
}

void writeLines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file);
  for (const auto& line : lines) out << line << '\n';
}

// A flow held in its model download (the fake keeps the "models" run open)
// after 320 progress lines, and its window on the install page.
struct DownloadingWindow {
  tavrin::testing::TempDir folder;
  std::shared_ptr<tavrin::FakeSetupRunner> fake;
  std::unique_ptr<tavrin::SetupFlow> flow;
  std::unique_ptr<tavrin::SetupWindowController> window;
  double now = 0;
  long step = 0;

  DownloadingWindow() {
    const std::filesystem::path fixtures = folder.path();
    writeLines(fixtures / "check.jsonl", {R"({"step": "check", "status": "ok", "pct": 100, "detail": "done"})"});
    writeLines(fixtures / "models-license.jsonl", {tavrin::setupSelftestLicenseLine()});
    writeLines(fixtures / "env.jsonl", {R"({"step": "env", "status": "ok", "pct": 100, "detail": "done"})"});
    std::vector<std::string> models{tavrin::setupSelftestLicenseLine()};
    for (int i = 0; i < 320; ++i) models.push_back(progressLine(++step));
    models.push_back(R"({"step": "models", "status": "ok", "pct": 100, "detail": "done"})");
    writeLines(fixtures / "models.jsonl", models);
    fake = std::make_shared<tavrin::FakeSetupRunner>(fixtures);
    fake->hold = "models";
    flow = std::make_unique<tavrin::SetupFlow>(
        tavrin::DictationPaths({}, folder.path().string(), std::nullopt, std::nullopt), fake);
    flow->clock = [this] { return now += 0.5; };
    window = std::make_unique<tavrin::SetupWindowController>(*flow, tavrin::SetupWindowController::Hooks{},
                                                           tavrin::platform::StandInMachine{}.facts());
    flow->changed = [this] { window->render(); };
    flow->start();
    window->primary();
    window->primary();
  }
};

void BM_InstallPageRenderSteady(benchmark::State& state) {
  tavrin::platform::Application::shared().resetForTesting();
  DownloadingWindow w;
  if (w.window->page() != tavrin::SetupWindowPage::install) state.SkipWithError("not on the install page");
  for (auto _ : state) w.window->render();
  state.counters["activityLines"] = static_cast<double>(w.flow->activity().size());
}
BENCHMARK(BM_InstallPageRenderSteady)->Unit(benchmark::kMicrosecond);

void BM_InstallPageRenderNewLine(benchmark::State& state) {
  tavrin::platform::Application::shared().resetForTesting();
  DownloadingWindow w;
  for (auto _ : state) {
    state.PauseTiming();
    w.flow->handle(progressLine(++w.step), "models");
    state.ResumeTiming();
    w.window->render();
  }
  state.counters["activityLines"] = static_cast<double>(w.flow->activity().size());
}
BENCHMARK(BM_InstallPageRenderNewLine)->Unit(benchmark::kMicrosecond);

}  // namespace
