/*
 * Builds the subsystems around one controller and joins them to it by callbacks. Construction
 * follows the references between the objects: shortcuts, then the engine worker, then the capture,
 * delivery and session objects that take earlier ones in their constructors. Control later enters
 * through the controller's service slots and the shortcut hooks. Those callbacks hold references,
 * not ownership, so the controller, the keyboard and the assembly must still exist whenever one
 * runs.
 */
#include "cli/app_assembly.h"

#include <utility>

#include "platform/desktop/permissions.h"
#include "platform/run_loop.h"

namespace tavrin {
namespace {

// Adds `next` after whatever the slot already does.
void chain(std::function<void()>& slot, std::function<void()> next) {
  // Calling an empty std::function throws, so an empty slot takes `next` directly and is never
  // wrapped as `first`.
  if (!slot) {
    slot = std::move(next);
    return;
  }
  // The captures are moved out before the assignment, so the new callable owns the old one and
  // does not call itself through `slot`.
  slot = [first = std::move(slot), second = std::move(next)] {
    first();
    second();
  };
}

DictationShortcutsHooks shortcutHooks(Dictation& controller, const AppAssembly& assembly) {
  DictationShortcutsHooks hooks;
  hooks.toggle = [&controller](std::string_view source) {
    // The source is stored before toggle() runs, as an owned string because a string_view does not
    // keep its text alive.
    controller.take.activationSource = std::string(source);
    controller.toggle();
  };
  hooks.cancelTake = [&controller] { controller.cancel(); };
  hooks.isRecording = [&controller] { return controller.recording(); };
  // The hooks are built before wireTake() creates the session, so the assembly is captured by
  // reference and the pointer tested at each call; without a session the answer is false.
  hooks.isAskHeld = [&assembly] { return assembly.session && assembly.session->askWaiting(); };
  hooks.takeLogID = [&controller] { return controller.take.generation.lowercaseString().substr(0, 8); };
  hooks.setStatus = [&controller](const ShortcutStatus& status) {
    auto tone = status.tone == ShortcutStatus::Tone::problem ? StatusTone::problem : StatusTone::ready;
    std::optional<std::string> action;
    if (status.opensSettings) action = "showSettings";
    controller.refresh(status.headline, status.hint, tone, action);
  };
  hooks.canChangeSettings = [&controller] { return controller.canChangeSettings(); };
  hooks.isAccessibilityTrusted = [] { return platform::AccessibilityTrust::shared().isProcessTrusted(); };
  return hooks;
}

// The keyboard routes other applications' keys to our monitors only while the
// process is trusted for Accessibility, as the system does.
void syncKeyboardTrust(platform::Keyboard& keyboard) {
  // Called once at wiring and again on each heartbeat, so trust granted or withdrawn while the
  // application runs takes effect at the next beat.
  keyboard.setAccessibilityTrusted(platform::AccessibilityTrust::shared().isProcessTrusted());
}

void wireShortcuts(Dictation& controller, DictationShortcuts& shortcuts, platform::Keyboard& keyboard) {
  auto& services = controller.services;
  syncKeyboardTrust(keyboard);
  services.installHotKeyHandler = [&shortcuts] { shortcuts.installHotKeyHandler(); };
  services.registerShortcut = [&shortcuts] { shortcuts.registerShortcut(); };
  services.installKeyMonitors = [&shortcuts] { shortcuts.installKeyMonitors(); };
  // Chaining keeps whatever the heartbeat already did. Trust is synced first, so the monitors are
  // repaired under the current setting.
  chain(services.heartbeat, [&shortcuts, &keyboard] {
    syncKeyboardTrust(keyboard);
    shortcuts.repairKeyMonitors();
  });
  controller.registerAction("startShortcutRecording", [&shortcuts] { shortcuts.startShortcutRecording(); });
}

// The take's road: capture, kept recordings, delivery and the session joining
// them to the worker.
void wireTake(Dictation& controller, AppAssembly& assembly) {
  assembly.capture = std::make_unique<CaptureController>(controller);
  installCapture(controller, *assembly.capture);
  assembly.failedRecordings = std::make_unique<FailedRecordings>(controller);
  assembly.confirmation = std::make_unique<PasteConfirmation>(controller);
  EngineWorker& engine = *assembly.engine;
  assembly.confirmation->punctuationEnabled = [&engine] { return engine.punctuationEnabled(); };
  assembly.delivery = std::make_unique<TextDelivery>(controller, *assembly.confirmation);
  assembly.session = std::make_unique<TakeSession>(controller, *assembly.capture, engine,
                                                   *assembly.failedRecordings, *assembly.delivery);
  // This points into the confirmation object, so the session must be destroyed before it.
  assembly.session->decodeMetrics = &assembly.confirmation->decodeMetrics;
  assembly.session->install();
  PasteConfirmation& confirmation = *assembly.confirmation;
  controller.services.copyLastTranscript = [&confirmation] { confirmation.copyLastTranscript(); };
}

}  // namespace

std::unique_ptr<AppAssembly> assembleApplication(Dictation& controller, platform::Keyboard& keyboard) {
  // The object lives on the heap from the start: the hooks keep a reference to it, which stays
  // valid when the unique_ptr is returned.
  auto assembly = std::make_unique<AppAssembly>();

  DictationShortcutsOptions options;
  options.mainLoop = &platform::RunLoop::main();
  options.clock = &controller.clock();
  options.log = DictationShortcuts::logTo(controller.diag);
  options.previewOnly = controller.isPreview();
  assembly->shortcuts = std::make_unique<DictationShortcuts>(keyboard, controller.preferences,
                                                             shortcutHooks(controller, *assembly), std::move(options));
  wireShortcuts(controller, *assembly->shortcuts, keyboard);

  assembly->engine = std::make_unique<EngineWorker>(controller);
  wireEngineWorker(controller, *assembly->engine);
  wireTake(controller, *assembly);
  return assembly;
}

AppAssembly::~AppAssembly() {
  // Users go before what they use: the session, then delivery, then the confirmation it refers to,
  // then the engine that the confirmation's hook asks. Left to the member order, capture would go
  // before the engine; here it outlasts the engine.
  session.reset();
  delivery.reset();
  confirmation.reset();
  failedRecordings.reset();
  engine.reset();
  capture.reset();
  shortcuts.reset();
}

}  // namespace tavrin
