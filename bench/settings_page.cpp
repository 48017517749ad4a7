// The real General settings page in its window (880 x 600 points): a fresh
// layout after a width change, the page's fitting size, drawing the window at
// 2x into a bitmap, and the window's first showing (built, laid out and
// drawn). Layout plus drawing should stay within one frame (16 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "foundation/diagnostics_log.h"
#include "platform/preferences.h"
#include "platform/ui/application.h"
#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "platform/uuid.h"
#include "settings/settings_window.h"

namespace {

using namespace tavrin;

struct GeneralPage {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("settings-bench-" + platform::Uuid::random().string());
  DiagnosticsLog log{folder / "logs", false};
  std::unique_ptr<SettingsWindow> window;

  GeneralPage() {
    platform::Application::shared();
    SettingsWindow::Options options(platform::Preferences("bench.settings", folder / "prefs"));
    options.log = &log;
    options.reads.languageChoices = [] {
      return std::vector<std::pair<std::string, std::string>>{{"auto", "Auto-detect"}, {"ta", "Tamil"}, {"en", "English"}};
    };
    window = std::make_unique<SettingsWindow>(std::move(options));
    window->showSettings();
    window->selectPage("General");
    window->window()->layoutIfNeeded();
  }
  ~GeneralPage() {
    window.reset();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
  platform::View& page() {
    auto* scroll = dynamic_cast<platform::ScrollView*>(window->tabs()->selectedTabViewItem()->view().get());
    return *scroll->documentView();
  }
  // A width change makes the next layout solve the whole window again.
  void resize(bool wide) {
    window->window()->setContentSize({wide ? 880.0 : 879.0, 600});
  }
};

void BM_GeneralLayout(benchmark::State& state) {
  GeneralPage page;
  bool wide = false;
  for (auto _ : state) {
    page.resize(wide);
    wide = !wide;
    page.window->window()->layoutIfNeeded();
  }
}
BENCHMARK(BM_GeneralLayout)->Unit(benchmark::kMillisecond);

void BM_GeneralFittingSize(benchmark::State& state) {
  GeneralPage page;
  for (auto _ : state) benchmark::DoNotOptimize(page.page().fittingSize());
}
BENCHMARK(BM_GeneralFittingSize)->Unit(benchmark::kMillisecond);

void BM_GeneralRender(benchmark::State& state) {
  GeneralPage page;
  for (auto _ : state) {
    auto bitmap = platform::renderView(*page.window->window()->frameView(), 2.0);
    benchmark::DoNotOptimize(bitmap);
  }
}
BENCHMARK(BM_GeneralRender)->Unit(benchmark::kMillisecond);

void BM_GeneralLayoutAndRender(benchmark::State& state) {
  GeneralPage page;
  bool wide = false;
  for (auto _ : state) {
    page.resize(wide);
    wide = !wide;
    page.window->window()->layoutIfNeeded();
    auto bitmap = platform::renderView(*page.window->window()->frameView(), 2.0);
    benchmark::DoNotOptimize(bitmap);
  }
}
BENCHMARK(BM_GeneralLayoutAndRender)->Unit(benchmark::kMillisecond);

// The first showing: the window and its pages built, laid out and drawn.
void BM_GeneralFirstShowing(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<GeneralPage> page(std::in_place);
    auto bitmap = platform::renderView(*page->window->window()->frameView(), 2.0);
    benchmark::DoNotOptimize(bitmap);
    state.PauseTiming();
    page.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GeneralFirstShowing)->Unit(benchmark::kMillisecond);

}  // namespace
