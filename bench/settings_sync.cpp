// The status refresh on a controller built through the composition root as
// the settings self-test builds it (preview mode, its own preferences domain,
// status item, settings window built but never shown): `refresh()` re-renders
// the status item and menu and runs the full settings refresh, and the
// self-test's guard group calls it 60 times in a row. Also the settings
// refresh alone, to tell its share from the status line's. Unlike the run,
// the controller's home is a fresh folder, so nothing reaches the user's.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_assembly.h"
#include "controller/dictation.h"
#include "controller/status_presenter.h"
#include "foundation/diagnostics_log.h"
#include "platform/keyboard/keyboard.h"
#include "platform/preferences.h"
#include "platform/ui/application.h"
#include "platform/uuid.h"
#include "support/temp_dir.h"

namespace {

using namespace tavrin;

struct SelfTestController {
  testing::TempDir scratch;
  std::unique_ptr<DiagnosticsLog> log;
  std::unique_ptr<Dictation> controller;
  std::unique_ptr<AppAssembly> assembly;

  SelfTestController() {
    platform::Application::shared();
    log = std::make_unique<DiagnosticsLog>(scratch.path() / "log", true, DiagnosticLevel::info);
    log->setMirrorWarningsToSystemLog(false);
    Dictation::Options options;
    options.arguments = std::vector<std::string>{"tavrin", "--settings-selftest"};
    options.preferences =
        platform::Preferences(std::string(Dictation::previewDomainBase) + "." + platform::Uuid::random().string(),
                              scratch.path() / "Preferences");
    options.paths = DictationPaths({}, (scratch.path() / "home").string(), std::nullopt, std::nullopt);
    options.log = log.get();
    controller = std::make_unique<Dictation>(std::move(options));
    AssemblyOptions assemblyOptions;
    assemblyOptions.temporaryRoot = scratch.path();
    assemblyOptions.desktopFolder = scratch.path();
    assembly = assembleApplication(*controller, platform::Keyboard::shared(), std::move(assemblyOptions));
    controller->presenter().createStatusItem();
    assembly->settings().window().buildSettings();
    controller->refresh("Settings selftest", "No microphone or model", StatusTone::ready);
  }
  ~SelfTestController() {
    assembly.reset();
    controller.reset();
    log->flushSync();
  }
};

void BM_StatusRefresh(benchmark::State& state) {
  SelfTestController run;
  for (auto _ : state) run.controller->refresh();
}
BENCHMARK(BM_StatusRefresh)->Unit(benchmark::kMicrosecond);

void BM_SyncSettings(benchmark::State& state) {
  SelfTestController run;
  const SettingsWindow& window = run.assembly->settings().window();
  for (auto _ : state) window.syncSettings();
}
BENCHMARK(BM_SyncSettings)->Unit(benchmark::kMicrosecond);

}  // namespace
