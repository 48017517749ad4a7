#include "app/app_start.h"

#include "app/app_assembly.h"
#include "app/desktop_script.h"
#include "app/real_desktop.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "controller/dictation.h"
#include "controller/status_presenter.h"
#include "foundation/dictation_paths.h"
#include "platform/desktop/app_lifecycle.h"
#include "platform/desktop/desktop_configuration.h"
#include "platform/desktop/workspace.h"
#include "platform/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/fonts.h"

namespace tavrin {

namespace {

constexpr double kWorkerStopSeconds = 5.0;

void prepareDesktop(const Dictation& controller, const LaunchEnvironment& launch) {
  for (const auto& problem : platform::applyDesktopConfigurationFromEnvironment(launch.variables)) {
    std::fprintf(stderr, "tavrin: desktop configuration: %s\n", problem.c_str());
  }
  // This process is one of the running applications from now on.
  platform::Workspace::shared().addRunningApplication(
      {static_cast<int>(::getpid()), controller.bundleIdentifier(), "Tavrin"});
}

// Will-terminate ended the take (after quitting kept what it should) and began
// the worker's stop; it finishes before the process exits, so no worker thread
// posts to a main queue that static destruction has taken down.
void waitForWorkerStop(AppAssembly& assembly) {
  assembly.stopUpdates();
  if (!assembly.engine().worker() && !assembly.engine().shuttingDown()) return;
  bool stopped = false;
  assembly.engine().shutdownWorker([&stopped] { stopped = true; });
  platform::RunLoop::main().runUntil([&stopped] { return stopped; }, kWorkerStopSeconds);
}

// XDG_DESKTOP_DIR as the session sets it, else ~/Desktop when it exists.
std::optional<std::filesystem::path> desktopFolderOf(const LaunchEnvironment& launch) {
  auto value = [&](const char* key) -> std::optional<std::string> {
    auto found = launch.variables.find(key);
    if (found == launch.variables.end()) return std::nullopt;
    return found->second;
  };
  return DiagnosticsExporter::desktopFolder(value("XDG_DESKTOP_DIR"), value("HOME").value_or("/"));
}

}  // namespace

int runApplication(const LaunchEnvironment& launch) {
  const auto choice = DesktopBackendChoice::choose(launch.variables, DesktopBackendChoice::buildProbe());
  if (choice.backend == DesktopBackend::none) {
    std::fprintf(stderr, "tavrin: %s\n", choice.problem.c_str());
    return 1;
  }
  static auto realDesktop = RealDesktop::start(choice);
  if (!realDesktop) {
    std::fprintf(stderr, "tavrin: the desktop could not start: %s\n", realDesktop.error().message.c_str());
    return 1;
  }
  // Loading the font setup takes a few milliseconds: it runs while the
  // controller is built, and is done before the first text is measured.
  std::jthread fontSetup([] { platform::loadPinnedFonts(); });
  Dictation::Options options;
  options.arguments = launch.arguments;
  options.statusFile = launch.statusFile;
  // The controller lives until the process ends; it is never released while the loop runs.
  static Dictation* controller = new Dictation(std::move(options));
  prepareDesktop(*controller, launch);
  std::vector<std::string> problems;
  static auto script = DesktopScript::fromEnvironment(launch.variables, problems);
  for (const auto& problem : problems) std::fprintf(stderr, "tavrin: desktop script: %s\n", problem.c_str());
  if (script) script->prepare();
  AssemblyOptions assemblyOptions;
  assemblyOptions.updateFetch = AssemblyOptions::UpdateFetch::live;
  assemblyOptions.desktopFolder = desktopFolderOf(launch);
  // Like the controller, the application lives until the process ends: the
  // termination path has settled what matters, and tearing it down in the exit
  // handlers would reach registries that are already gone.
  static AppAssembly* assembly =
      assembleApplication(*controller, platform::Keyboard::shared(), assemblyOptions).release();
  if (script) script->start(*controller, platform::Keyboard::shared());
  fontSetup.join();
  auto& lifecycle = platform::AppLifecycle::shared();
  lifecycle.setDelegate(controller);
  // Actions sent to no target reach the controller.
  platform::Application::shared().setDefaultTarget(&controller->presenter().target());
  platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::accessory);
  lifecycle.handleTerminationSignals();
  if (*realDesktop) {
    platform::RunLoop::main().async([] {
      (*realDesktop)->showStatusItem([] { return controller->presenter().platformMenu(); });
    });
  }
  lifecycle.run();
  waitForWorkerStop(*assembly);
  return 0;
}

}  // namespace tavrin
