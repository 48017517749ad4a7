#include "selftest/settings/settings_selftest_run.h"

#include <chrono>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_about.h"
#include "selftest/settings/settings_selftest_ai_block.h"
#include "selftest/settings/settings_selftest_corrections.h"
#include "selftest/settings/settings_selftest_forced_retry.h"
#include "selftest/settings/settings_selftest_general.h"
#include "selftest/settings/settings_selftest_guards.h"
#include "selftest/settings/settings_selftest_layout.h"
#include "selftest/settings/settings_selftest_live_pieces.h"
#include "selftest/settings/settings_selftest_microphones.h"
#include "selftest/settings/settings_selftest_pages.h"
#include "selftest/settings/settings_selftest_pill.h"
#include "selftest/settings/settings_selftest_quick_controls.h"
#include "selftest/settings/settings_selftest_recovery.h"
#include "selftest/settings/settings_selftest_shortcut_model.h"
#include "selftest/settings/settings_selftest_shortcut_row.h"
#include "selftest/settings/settings_selftest_support.h"
#include "selftest/settings/settings_selftest_updates.h"
#include "selftest/settings/snapshot_scratch.h"
#include "controller/dictation.h"
#include "controller/status_presenter.h"
#include "platform/keyboard/keyboard.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/uuid.h"

namespace tavrin {
namespace {

// The check groups, in their fixed order. Each group starts from the state
// the one before it leaves behind.
void runCheckGroups(SettingsSelfTestContext& context) {
  runPageChecks(context);
  runCorrectionsChecks(context);
  runPillChecks(context);
  runAboutPageChecks(context);
  runUpdateChecks(context);
  runLinkAndSidebarChecks(context);
  runLayoutChecks(context);
  runGeneralChecks(context);
  // ---- Groups from the AI block to unreadable clips: one line each, here. ----
  runAIBlockChecks(context);
  runLivePieceChecks(context);
  runRecoveryChecks(context);
  runMicrophoneChecks(context);
  runForcedRetryChecks(context);
  // ---- Groups from the shortcut model to the support prompt: one line each, here. ----
  runShortcutModelChecks(context);
  runShortcutRowChecks(context);
  runGuardChecks(context);
  runQuickControlsChecks(context);
  runSupportPromptChecks(context);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

// The closing note on standard error: the count and what the run ran on.
void closingNote(SettingsSelfTestContext& context, std::chrono::steady_clock::duration elapsed) {
  const auto screen = platform::Screen::mainScreen();
  std::ostringstream note;
  note << "settings selftest: " << context.passes() << " checks; pages: "
       << joined(context.settingsWindow().pageTitles()) << "; screen: ";
  if (screen) {
    note << screen->frame.size.width << "x" << screen->frame.size.height;
  } else {
    note << "none";
  }
  note << "; long dictation: "
       << (context.assembly().session().supportsLongDictation() ? "supported" : "not supported") << "; "
       << std::fixed << std::setprecision(2) << std::chrono::duration<double>(elapsed).count() << " s\n";
  context.err() << note.str();
}

Dictation::Options controllerOptions(const SnapshotScratch& scratch) {
  Dictation::Options options;
  options.arguments = std::vector<std::string>{"tavrin", "--settings-selftest"};
  // The checks describe the packaged program: its paths are the bundle's,
  // whatever app config lies beside this executable or is named in the environment.
  const auto& shared = DictationPaths::shared();
  options.paths = DictationPaths({}, shared.home(), shared.resources(), std::nullopt);
  // A domain of the run's own, in the run's folder: every run starts empty
  // and nothing reaches the user's preferences folder.
  options.preferences =
      platform::Preferences(std::string(Dictation::previewDomainBase) + "." + platform::Uuid::random().string(),
                            scratch.path() / "Preferences");
  return options;
}

int runChecks(Dictation& controller, AppAssembly& assembly, DiagnosticsLog& log, const SnapshotScratch& scratch,
              const SettingsSelfTestEnvironment& environment, std::ostream& out, std::ostream& err) {
  const auto started = std::chrono::steady_clock::now();
  controller.presenter().createStatusItem();
  SettingsWindow& window = assembly.settings().window();
  window.buildSettings();
  controller.refresh("Settings selftest", "No microphone or model", StatusTone::ready);
  SettingsSelfTestContext context(controller, assembly, log, scratch.path(), environment, out, err);
  if (!window.built() || !window.window()) context.fail("the settings window was not built");
  context.check("settings never opens during construction", !window.window()->isVisible());
  if (environment.beforeCheckGroups) environment.beforeCheckGroups(controller.preferences);
  runCheckGroups(context);
  out << "PASS " << context.passes() << " native Settings assertions" << std::endl;
  closingNote(context, std::chrono::steady_clock::now() - started);
  return 0;
}

}  // namespace

int SettingsSelfTestRun::run(const SettingsSelfTestEnvironment& environment, std::ostream& out,
                             std::ostream& err) {
  SnapshotScratch scratch("settings-selftest");
  if (!scratch.ready()) {
    err << "cannot make a scratch folder\n";
    return 1;
  }
  platform::Application::shared();
  // The run's own log, in its folder: the checks read what the controller logs.
  DiagnosticsLog log(scratch.path() / "log", true, DiagnosticLevel::info);
  log.setMirrorWarningsToSystemLog(false);
  Dictation::Options options = controllerOptions(scratch);
  options.log = &log;
  auto controller = std::make_unique<Dictation>(std::move(options));
  AssemblyOptions assemblyOptions;
  assemblyOptions.temporaryRoot = scratch.path();
  assemblyOptions.desktopFolder = scratch.path();
  auto assembly = assembleApplication(*controller, platform::Keyboard::shared(), std::move(assemblyOptions));
  int status = 1;
  try {
    status = runChecks(*controller, *assembly, log, scratch, environment, out, err);
  } catch (const SettingsSelfTestFailure&) {
    status = 1;
  } catch (const std::exception& error) {
    out.flush();
    err << "settings selftest stopped: " << error.what() << std::endl;
    status = 1;
  }
  assembly.reset();
  controller.reset();
  log.flushSync();
  return status;
}

}  // namespace tavrin
