/*
 * Adapts the controller and the platform to the hooks of four support objects: the diagnostics
 * exporter, the support prompter, the link actions and the licences panel. The constructor builds
 * them, and wire() then publishes them to the controller as services and named actions. Most hooks
 * read the controller when called, so the answers follow its current state. Two static functions
 * gather the system and settings facts that the exporter's hooks turn into text, with fallbacks
 * for services nobody has filled.
 */
#include "app/support_wiring.h"

#include <chrono>

#include "text/ui/text_panels.h"
#include "engine/memory_policy.h"
#include "platform/dates.h"
#include "platform/desktop/workspace.h"
#include "platform/dispatch.h"
#include "platform/run_loop.h"
#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "support/diagnostics_system.h"

namespace tavrin {
namespace {

// Keeps the fraction: a time 1500 ms after the clock's epoch gives 1.5. The prompt's clock, its
// quiet start and the export time all go through here, so they share one scale.
double seconds(platform::WallTime time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// Returns the zero-based position of the pressed button in `buttons`: the first gives 0, the
// second 1. The result is not range-checked here, unlike in showTextPanel.
int showAlert(const std::string& message, const std::string& text, const std::vector<std::string>& buttons) {
  platform::Alert alert;
  alert.messageText = message;
  alert.informativeText = text;
  for (const auto& title : buttons) alert.addButton(title);
  platform::Application::shared().activate();
  return alert.runModal() - platform::ModalResponse::alertFirstButtonReturn;
}

DiagnosticsExporterHooks exporterHooks(Dictation& controller, std::optional<std::filesystem::path> desktop,
                                       const SupportFacts& facts) {
  DiagnosticsExporterHooks hooks;
  hooks.previewOnly = [&controller] { return controller.isPreview(); };
  // The flag is dropped because the refresh needs no argument; the exporter's state can be asked
  // for through the exportingDiagnostics service.
  hooks.exportingChanged = [&controller](bool) { controller.refresh(); };
  // `facts` is captured by value, so the hook does not depend on the reference parameter. Whatever
  // its functions refer to must still outlive the exporter.
  hooks.systemLines = [&controller, facts] { return SupportWiring::systemLines(controller, facts); };
  hooks.settingsText = [&controller] { return SupportWiring::settingsText(controller); };
  hooks.liveMemoryLines = [machine = controller.machine()] {
    // The system's tools describe the host; another machine has none to run.
    const bool host = machine.isHost();
    return DiagnosticsTexts::liveMemoryLines(
        machine.source(), [host](const std::string& path, const std::vector<std::string>& arguments, double timeout) {
          // For a machine that is not the host, every command yields "unavailable" and none is
          // started, so this host's figures cannot appear in the other machine's report.
          return host ? DiagnosticsSystem::run(path, arguments, timeout) : std::string("unavailable");
        });
  };
  hooks.dataFolder = [&controller] { return std::filesystem::path(controller.paths.data()); };
  hooks.desktopFolder = std::move(desktop);
  hooks.now = [&controller] { return std::chrono::system_clock::to_time_t(controller.clock().wallNow()); };
  hooks.runInBackground = [](std::function<void()> work) {
    // Export work leaves the main thread on a utility queue; runOnMain is the way back for
    // whatever must run there.
    platform::globalQueue(platform::QoS::utility).async(std::move(work));
  };
  hooks.runOnMain = [](std::function<void()> work) { platform::mainQueue().async(std::move(work)); };
  hooks.showAlert = showAlert;
  hooks.reveal = [](const std::filesystem::path& zip) {
    platform::Workspace::shared().activateFileViewerSelecting({zip});
  };
  return hooks;
}

// An unfilled service counts as no window, so this can be asked before setup has been wired.
bool setupWindowShown(const Dictation& controller) {
  const auto& visible = controller.services.setup.windowVisible;
  return visible && visible();
}

SupportPromptHooks prompterHooks(Dictation& controller) {
  SupportPromptHooks hooks;
  hooks.previewOnly = [&controller] { return controller.isPreview(); };
  // One true condition is enough to count as busy. An unfilled downloadRunning counts as no
  // download, and an alert already on screen also holds the prompt back.
  hooks.busy = [&controller] {
    const auto& downloading = controller.services.models.downloadRunning;
    return !controller.canChangeSettings() || controller.lifecycle.systemSuspended ||
           controller.checks.calibrationActive || controller.checks.testing || controller.checks.syntheticPending ||
           (downloading && downloading()) || setupWindowShown(controller) || platform::Alert::showing();
  };
  // No value means that no quiet period is under way, which differs from one that began at zero.
  // Otherwise the start is in the same seconds as `now`, so the two can be subtracted.
  hooks.quietSince = [&controller]() -> std::optional<double> {
    if (!controller.support.supportQuietSince) return std::nullopt;
    return seconds(*controller.support.supportQuietSince);
  };
  hooks.applicationActive = [] { return platform::Application::shared().isActive(); };
  hooks.after = [](double delay, std::function<void()> work) { platform::RunLoop::main().asyncAfter(delay, std::move(work)); };
  hooks.openURL = [](const std::string& address) { return platform::Workspace::shared().openURL(address); };
  hooks.now = [&controller] { return seconds(controller.clock().wallNow()); };
  return hooks;
}

SupportLinkHooks linkHooks(Dictation& controller) {
  SupportLinkHooks hooks;
  hooks.previewOnly = [&controller] { return controller.isPreview(); };
  hooks.openURL = [](const std::string& address) { return platform::Workspace::shared().openURL(address); };
  hooks.openFolder = [](const std::filesystem::path& folder) {
    platform::Workspace::shared().openURL(platform::Workspace::fileURL(folder));
  };
  hooks.version = [&controller] { return controller.bundleInfoText("CFBundleShortVersionString"); };
  hooks.build = [&controller] { return controller.bundleInfoText("CFBundleVersion"); };
  hooks.osVersion = [machine = controller.machine()] { return DiagnosticsSystem::macOSVersion(machine.source()); };
  hooks.dataFolder = [&controller] { return std::filesystem::path(controller.paths.data()); };
  return hooks;
}

// Turns the modal result into an index into `buttons`. With two buttons, offsets 0 and 1 are
// returned as they are, while -1 or 2 gives nullopt, so a caller never gets an index outside its
// own list.
std::optional<int> showTextPanel(const std::string& title, const std::string& text,
                                 const std::vector<std::string>& buttons) {
  const TextPanels::Panel panel = TextPanels::build(title, "", text, TextPanels::Editing::readOnly);
  for (const auto& button : buttons) panel.alert->addButton(button);
  platform::Application::shared().activate();
  const int pressed = panel.alert->runModal() - platform::ModalResponse::alertFirstButtonReturn;
  if (pressed < 0 || pressed >= static_cast<int>(buttons.size())) return std::nullopt;
  return pressed;
}

// Keeps a reference to `links` for the website button, so the link actions must be built before
// the licences panel and outlive it.
AboutLicencesHooks licencesHooks(Dictation& controller, SupportLinkActions& links) {
  AboutLicencesHooks hooks;
  hooks.previewOnly = [&controller] { return controller.isPreview(); };
  hooks.version = [&controller] { return controller.appVersionFromInfo(); };
  hooks.buildLabel = [] { return std::string(Dictation::buildMarker()); };
  hooks.editionName = [&controller] {
    const auto& edition = controller.services.models.editionName;
    return edition ? edition() : std::string("Tavrin Pro");
  };
  hooks.setupRepo = [&controller] { return std::filesystem::path(controller.paths.setupRepo()); };
  hooks.showTextPanel = showTextPanel;
  hooks.openWebsite = [&links] { links.openWebsite(); };
  return hooks;
}

}  // namespace

// The initialisers rely on the member order in the class. facts_ comes before exporter_, which
// reads the member because the parameter has been moved from by then. links_ comes before
// licences_, which dereferences it, and destruction in reverse order drops licences_ first.
SupportWiring::SupportWiring(Dictation& controller, std::optional<std::filesystem::path> desktopFolder,
                             SupportFacts facts)
    : controller_(controller),
      facts_(std::move(facts)),
      exporter_(std::make_unique<DiagnosticsExporter>(exporterHooks(controller, std::move(desktopFolder), facts_),
                                                      controller.diag)),
      prompter_(std::make_unique<SupportPrompter>(SupportPromptPolicy(controller.preferences),
                                                  prompterHooks(controller), controller.diag)),
      links_(std::make_unique<SupportLinkActions>(linkHooks(controller), controller.diag)),
      licences_(std::make_unique<AboutLicences>(licencesHooks(controller, *links_), controller.diag)) {}

SupportWiring::~SupportWiring() = default;

// The lambdas capture the heap objects rather than `this`, so those objects must live as long as
// the controller may call a service or perform an action. Other windows can reach these actions by
// name, as the setup window does with "exportDiagnostics".
void SupportWiring::wire() {
  SupportPrompter& prompter = *prompter_;
  DiagnosticsExporter& exporter = *exporter_;
  Dictation& controller = controller_;
  // The prompter receives the wall time at the moment the clock is started, not the time of
  // wiring.
  controller.services.support.startSupportClock = [&prompter, &controller] {
    prompter.start(seconds(controller.clock().wallNow()));
  };
  controller.services.support.scheduleSupportPrompt = [&prompter] { prompter.schedule(); };
  controller.services.support.exportingDiagnostics = [&exporter] { return exporter.exporting(); };
  controller.registerAction("exportDiagnostics", [&exporter] { exporter.exportDiagnostics(); });
  controller.registerAction("openSupport", [&prompter] { prompter.openSupport(); });
  SupportLinkActions& links = *links_;
  controller.registerAction("openFeedback", [&links] { links.openFeedback(); });
  controller.registerAction("openWebsite", [&links] { links.openWebsite(); });
  controller.registerAction("openX", [&links] { links.openX(); });
  controller.registerAction("copyShareLink", [&links, &controller] {
    // The follow-up action is performed only when the copy reports success.
    if (links.copyShareLink()) controller.perform("shareLinkCopied");
  });
  controller.registerAction("showDiagnostics", [&links] { links.showDiagnostics(); });
  AboutLicences& licences = *licences_;
  controller.registerAction("showAboutLicenses", [&licences] { licences.showAboutLicenses(); });
  controller.registerAction("showThirdPartyNotices", [&licences] { licences.showThirdPartyNotices(); });
}

std::vector<std::string> SupportWiring::systemLines(const Dictation& controller, const SupportFacts& facts) {
  DiagnosticsTexts::SystemState state;
  state.exportedAt = platform::formatIso8601Local(seconds(controller.clock().wallNow()));
  state.memoryPressureApp = facts.memoryPressureLevel ? facts.memoryPressureLevel() : "normal";
  state.modelLoaded = controller.services.engine.workerExists && controller.services.engine.workerExists();
  // Ready implies loaded: without a worker the readiness provider is not even asked, so a stale
  // "ready" cannot show beside an unloaded model.
  state.modelReady = state.modelLoaded && facts.workerReady && facts.workerReady();
  return DiagnosticsTexts::systemLines(controller.launchFields(), state);
}

// Reports the values in effect rather than only the stored ones, so a filled service wins over its
// fallback. The raw preferences are passed along beside them at the end.
std::string SupportWiring::settingsText(const Dictation& controller) {
  const auto& prefs = controller.preferences;
  DiagnosticsTexts::EffectiveSettings e;
  e.language = controller.language();
  e.scriptMode = controller.scriptMode();
  const auto& models = controller.services.models;
  e.asrProfile = models.asrProfile ? models.asrProfile() : "unknown";
  e.memoryPolicy = std::string(rawValue(controller.memoryPolicy()));
  e.primaryShortcut = controller.primaryShortcut().logName();
  e.alternativeShortcut = prefs.boolForKey("alternativeShortcut");
  // The models service decides when present; the stored preference is only the fallback.
  e.punctuationEnabled = models.punctuationEnabled ? models.punctuationEnabled() : prefs.boolForKey("punctuationEnabled");
  auto limit = controller.services.capture.recordingLimitSeconds;
  e.recordingLimitSeconds = limit ? limit() : 30;
  const auto& captureLimit = controller.services.capture.captureLimitSeconds;
  // Must follow the recording limit, which it falls back to. With neither service filled both are
  // 30; with a recording limit of 60 and no capture limit both are 60.
  e.captureLimitSeconds = captureLimit ? captureLimit() : e.recordingLimitSeconds;
  const auto& longSupported = controller.services.take.longDictationSupported;
  e.longSupported = longSupported && longSupported();
  e.pauseMedia = controller.pauseMediaEnabled();
  e.textRulesEnabled = prefs.boolForKey("textRulesEnabled");
  e.numbersAsDigits = prefs.boolForKey("numbersAsDigits");
  e.removeFillers = prefs.boolForKey("removeFillers");
  e.spokenSymbolsEverywhere = prefs.boolForKey("spokenSymbolsEverywhere");
  e.historyEnabled = prefs.boolForKey("historyEnabled");
  const auto& sizeName = controller.services.indicator.sizeName;
  e.indicatorSize = sizeName ? sizeName() : "compact";
  // A missing key reads as true here, so the default has to be given explicitly.
  e.showResultText = prefs.boolOr("showResultText", true);
  e.microphoneUID = prefs.stringForKey("microphoneUID").value_or("");
  auto unresolved = controller.services.capture.unresolvedRecoveryCount;
  e.recoveryUnresolved = unresolved ? unresolved() : 0;
  e.python = controller.paths.python();
  e.worker = controller.paths.worker();
  e.engineConfig = controller.paths.engineConfig();
  e.dataFolder = controller.paths.data();
  e.logFolder = controller.diag.directory().string();
  return DiagnosticsTexts::settingsText(prefs.domain(), prefs.dictionaryRepresentation(), e);
}

}  // namespace tavrin
