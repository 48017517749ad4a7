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
#include "platform/ui/alert_window.h"
#include "platform/ui/application.h"
#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "platform/uuid.h"
#include "settings/settings_window.h"
#include "text/ui/text_panels.h"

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

// Text the size of the third-party notices (287 KB): copyright paragraphs of
// short lines with a few long ones that wrap. `run` makes each text new, so
// no shaping is lent from an earlier run.
std::string noticesText(int run) {
  std::string text = "# Third-party notices (" + std::to_string(run) + ")\n\n";
  for (int section = 0; text.size() < 287 * 1024; ++section) {
    text += "## Library number " + std::to_string(section) + "\n\n";
    text += "Files: *\nCopyright: 1999-2024 The authors of library " + std::to_string(section) + "\nLicense: MIT\n";
    for (int line = 0; line < 20; ++line) {
      text += " Permission is hereby granted, free of charge, to any person obtaining a copy of this software\n";
    }
    text += " THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT "
            "NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT."
            " IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY.\n\n";
  }
  return text;
}

// The notices panel's first showing, as its dialog does: the panel built,
// its window made and laid out, and drawn once at 1x.
void BM_ThirdPartyNoticesFirstShowing(benchmark::State& state) {
  platform::Application::shared();
  static int run = 0;  // across the runs the benchmark makes, so each text is new
  for (auto _ : state) {
    state.PauseTiming();
    const std::string text = noticesText(++run);
    state.ResumeTiming();
    const TextPanels::Panel panel = TextPanels::build("Tavrin · Third-party notices", "", text,
                                                      TextPanels::Editing::readOnly);
    panel.alert->addButton("Close");
    auto window = platform::AlertWindow::make(*panel.alert, nullptr);
    window->layoutIfNeeded();
    auto bitmap = platform::renderView(*window->frameView(), 1.0);
    benchmark::DoNotOptimize(bitmap);
  }
}
BENCHMARK(BM_ThirdPartyNoticesFirstShowing)->Unit(benchmark::kMillisecond);

// A page down through the shown notices: scrolled, laid out and drawn again.
void BM_ThirdPartyNoticesPageDown(benchmark::State& state) {
  platform::Application::shared();
  const TextPanels::Panel panel =
      TextPanels::build("Tavrin · Third-party notices", "", noticesText(0), TextPanels::Editing::readOnly);
  panel.alert->addButton("Close");
  auto window = platform::AlertWindow::make(*panel.alert, nullptr);
  window->layoutIfNeeded();
  auto* clip = dynamic_cast<platform::ClipView*>(panel.textView->superview());
  double y = 0;
  for (auto _ : state) {
    y += clip->bounds().height();
    if (y >= panel.textView->frame().height()) y = 0;
    clip->scrollToPoint({0, y});
    window->layoutIfNeeded();
    auto bitmap = platform::renderView(*window->frameView(), 1.0);
    benchmark::DoNotOptimize(bitmap);
  }
}
BENCHMARK(BM_ThirdPartyNoticesPageDown)->Unit(benchmark::kMillisecond);

}  // namespace
