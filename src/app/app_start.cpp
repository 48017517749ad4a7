#include "app/app_start.h"

#include "app/app_assembly.h"
#include "app/desktop_script.h"
#include "app/real_desktop.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <thread>

#include "controller/dictation.h"
#include "controller/running_instance.h"
#include "controller/status_presenter.h"
#include "foundation/dictation_paths.h"
#include "foundation/temporary_run.h"
#include "foundation/writable_folders.h"
#include "platform/desktop/app_lifecycle.h"
#include "platform/bundle.h"
#include "platform/desktop/desktop_configuration.h"
#include "platform/desktop/login_item.h"
#include "platform/desktop/reopen_channel.h"
#include "platform/desktop/workspace.h"
#include "platform/run_loop.h"
#include "platform/standard_places.h"
#include "platform/system_info.h"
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

// XDG_DESKTOP_DIR as the session sets it, else user-dirs.dirs', else ~/Desktop.
std::optional<std::filesystem::path> desktopFolderOf(const LaunchEnvironment& launch) {
  auto value = [&](const char* key) -> std::optional<std::string> {
    auto found = launch.variables.find(key);
    if (found == launch.variables.end()) return std::nullopt;
    return found->second;
  };
  const std::filesystem::path home = value("HOME").value_or("/");
  std::filesystem::path config = value("XDG_CONFIG_HOME").value_or("");
  if (!config.is_absolute()) config = home / ".config";
  return DiagnosticsExporter::desktopFolder(value("XDG_DESKTOP_DIR"), home, config / "user-dirs.dirs");
}

// Starting tavrin again is how a person "clicks the app" when no tray shows
// it: the running instance hears it and opens its settings. `tavrin --toggle`
// reaches it the same way and presses the dictation shortcut (`onToggle`).
void carryReopens(Dictation& controller, std::function<void()> onToggle) {
  static std::unique_ptr<platform::ReopenChannel> channel;
  const auto socket = controller.lockFolder() / platform::ReopenChannel::kSocketName;
  controller.services.instance.acquired = [socket, onToggle = std::move(onToggle)] {
    auto listening = platform::ReopenChannel::listen(
        socket, {[] {
          // A dialog that blocks the application is what a second start brings forward.
          if (!platform::Application::shared().bringModalForward()) platform::AppLifecycle::shared().reopen(false);
        },
                 onToggle});
    if (!listening) {
      std::fprintf(stderr, "tavrin: a second start can't reach this one: %s\n", listening.error().message.c_str());
      return;
    }
    channel = std::move(*listening);
  };
  controller.services.instance.alreadyRunning = [socket, &controller] {
    if (platform::ReopenChannel::send(socket)) {
      RunningInstance::sayWhichWindowOpens(controller.reopenShowsSetup(), std::cerr);
      return;
    }
    std::fprintf(stderr, "tavrin: Tavrin is already running (it did not answer; use its tray icon)\n");
  };
}

// A data folder that can't hold the instance lock is said with the folder and
// the system's reason, on either desktop.
void sayWhyTheLockFailed(Dictation& controller) {
  controller.services.instance.lockUnavailable = [](const std::string& sentence) {
    std::fprintf(stderr, "tavrin: %s\n", sentence.c_str());
  };
}

// A chosen app config that could not be used: where it is and what is wrong with it.
std::string configSentence(const DictationPaths::ConfigProblem& problem, const LaunchEnvironment& launch) {
  const bool named = launch.variables.contains(DictationPaths::configEnvironmentKey);
  std::string text = "the app config " + problem.path.string();
  if (named) text += " (" + std::string(DictationPaths::configEnvironmentKey) + ")";
  const bool unread = problem.reason == "missing" || problem.reason == "unreadable";
  text += unread ? " can't be read: " : " is broken: ";
  return text + problem.detail + (unread ? "" : "; fix it or remove it");
}

// What keeps the application from starting at all, in one sentence: a broken
// app config (running without it would offer a setup it does not need), or a
// data, settings or log folder that can't be written. Previews write neither.
std::optional<std::string> cannotStart(const LaunchEnvironment& launch) {
  if (Dictation::previewOnly(launch.arguments)) return std::nullopt;
  const DictationPaths& paths = DictationPaths::shared();
  if (const auto& problem = paths.configProblem()) return configSentence(*problem, launch);
  const auto home = launch.variables.find("HOME");
  const auto source = home == launch.variables.end() || home->second.empty()
                          ? WritableFolders::HomeSource::userDatabase
                          : WritableFolders::HomeSource::environment;
  const platform::StandardPlaces places(paths.home(), launch.variables);
  const WritableFolders folders(paths.home(), source, WritableFolders::applicationFolders(places));
  if (const auto problem = folders.check()) return folders.sentence(*problem);
  return std::nullopt;
}

// Without a tray nothing on screen shows that Tavrin runs: said once, on
// standard error and in the log, with the way to its settings.
void sayThereIsNoTray(Dictation& controller) {
  std::fprintf(stderr, "tavrin: no system tray: Tavrin runs without an icon (dictation still works). "
                       "Start tavrin again to open Settings; a tray that starts later shows the icon.\n");
  controller.diag.log(DiagnosticLevel::warn, "app", "no-tray",
                      {{"icon", DiagnosticValue::s("hidden")}, {"settings", DiagnosticValue::s("start-tavrin-again")}});
}

// A desktop entry's Exec= value for one program path: quoted when it needs it.
std::string execValue(const std::string& program) {
  if (program.find_first_of(" \t\"'\\$`;&|<>()*?#~=%") == std::string::npos) return program;
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    quoted += c;
  }
  return quoted + "\"";
}

// Open at login is the desktop's autostart entry for this program (the front
// a person starts); one left on by this program elsewhere (a build, a removed
// install) is pointed here. Called after carryReopens, whose slot it extends.
void useAutostart(Dictation& controller, const LaunchEnvironment& launch) {
  const auto program = platform::Bundle::besideExecutable(platform::Bundle::kFrontName);
  if (!program) return;
  const auto value = [&](const char* key) -> std::string {
    const auto found = launch.variables.find(key);
    return found == launch.variables.end() ? std::string() : found->second;
  };
  std::filesystem::path config = value("XDG_CONFIG_HOME");
  if (config.empty() || config.is_relative()) config = std::filesystem::path(value("HOME")) / ".config";
  if (config.is_relative()) return;
  platform::LoginItem::mainApp().setAutostartEntry(
      platform::AutostartEntry{config / "autostart" / "tavrin.desktop", "Tavrin", execValue(program->string())});
  // Only the run that holds the instance lock: a second start, which only
  // reopens the first, leaves the entry to it.
  auto& acquired = controller.services.instance.acquired;
  acquired = [&controller, previous = std::move(acquired)] {
    if (previous) previous();
    const auto followed = platform::LoginItem::mainApp().followProgram();
    if (!followed) {
      controller.diag.log(DiagnosticLevel::warn, "app", "open-at-login-failed",
                          {{"error", DiagnosticValue::s(DiagnosticsLog::redact(followed.error().message))}});
    } else if (*followed) {
      controller.diag.log(DiagnosticLevel::info, "app", "open-at-login", {{"followed", DiagnosticValue::b(true)}});
    }
  };
}

}  // namespace

int runApplication(const LaunchEnvironment& launch) {
  // A second start finds the running instance before it connects to any
  // desktop: nothing of this start is needed, and it returns at once.
  if (!Dictation::previewOnly(launch.arguments) && RunningInstance::reopen(DictationPaths::shared(), std::cerr)) {
    return 0;
  }
  const auto choice = DesktopBackendChoice::choose(launch.variables, DesktopBackendChoice::buildProbe());
  if (choice.backend == DesktopBackend::none) {
    std::fprintf(stderr, "tavrin: %s\n", choice.problem.c_str());
    return 1;
  }
  if (const auto problem = cannotStart(launch)) {
    std::fprintf(stderr, "tavrin: %s\n", problem->c_str());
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
  options.displaySession = launch.displaySession;
  // Only the real desktop reads the host; the stand-in desktop runs on the machine its file describes.
  std::vector<std::string> machineProblems;
  options.machine = *realDesktop ? platform::MachineFacts::host()
                                 : platform::standInMachineFromEnvironment(launch.variables, machineProblems).facts();
  for (const auto& problem : machineProblems) {
    std::fprintf(stderr, "tavrin: desktop configuration: %s\n", problem.c_str());
  }
  // The controller lives until the process ends; it is never released while the loop runs.
  static Dictation* controller = new Dictation(std::move(options));
  prepareDesktop(*controller, launch);
  if (*realDesktop) {
    controller->services.target.pasteKeys = [] { return (*realDesktop)->pasteKeys(); };
    controller->services.shortcuts.desktopKeyPhrase = [] { return (*realDesktop)->toggleKeyPhrase(); };
  }
  sayWhyTheLockFailed(*controller);
  // Built below, before the loop runs: the instance lock, and so the first toggle, comes later.
  static AppAssembly* assembly = nullptr;
  std::vector<std::string> problems;
  static auto script = DesktopScript::fromEnvironment(launch.variables, problems);
  for (const auto& problem : problems) std::fprintf(stderr, "tavrin: desktop script: %s\n", problem.c_str());
  if (script) script->prepare();
  // The stand-in desktop listens too: its runs are how the toggle command is tried.
  carryReopens(*controller, [] {
    if (assembly) assembly->shortcuts().pressFromCommand();
    if (script) script->commandArrived();
  });
  if (*realDesktop) useAutostart(*controller, launch);
  AssemblyOptions assemblyOptions;
  assemblyOptions.updateFetch = AssemblyOptions::UpdateFetch::live;
  // Takes and the worker keep their files in this run's folder, so the next
  // launch can tell what a killed run left and take it over.
  const std::filesystem::path temporary = platform::temporaryDirectory();
  static auto run = TemporaryRun::open(temporary);
  if (run) {
    assemblyOptions.temporaryRoot = run->folder();
  } else {
    controller->diag.log(DiagnosticLevel::warn, "app", "run-folder-failed",
                         {{"error", DiagnosticValue::s(run.error().message)}});
  }
  assemblyOptions.endedRunsRoot = temporary;
  assemblyOptions.desktopFolder = desktopFolderOf(launch);
  // Native Wayland windows keep our X hot key from hearing the backup chord:
  // the desktop's own shortcut service is asked to run it too.
  if (*realDesktop && launch.displaySession == DisplaySession::wayland) assemblyOptions.shortcutsPortalBus = "";
  // The person's consent to the desktop's keyboard shows in setup and Settings and goes in the log.
  if (*realDesktop) assemblyOptions.lentKeyboard = (*realDesktop)->lentKeyboard();
  // Like the controller, the application lives until the process ends: the
  // termination path has settled what matters, and tearing it down in the exit
  // handlers would reach registries that are already gone.
  assembly = assembleApplication(*controller, platform::Keyboard::shared(), assemblyOptions).release();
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
      if (!(*realDesktop)->showStatusItem([] { return controller->presenter().platformMenu(); })) {
        sayThereIsNoTray(*controller);
      }
    });
  }
  lifecycle.run();
  if (script) script->reportEnd();
  waitForWorkerStop(*assembly);
  if (run) run->close();
  if (script && script->failed()) {
    std::fprintf(stderr, "tavrin: desktop script: nothing was typed; the status line reads \"%s\"\n",
                 controller->statusLine.status.c_str());
    return 1;
  }
  return 0;
}

}  // namespace tavrin
