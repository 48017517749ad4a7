/*
 * Connects the synthetic check to the running dictation objects in both directions. syntheticHooks
 * gives the check callbacks that show status, set the take's outcome, stop a take with prepared
 * audio and read latencies. makeSyntheticCheck then fills the service slots, delivery callbacks
 * and status providers through which events and queries reach the check. Both directions hold
 * plain references, so the check, controller, session and confirmation must stay alive while those
 * calls can still be made.
 */
#include "app/synthetic_wiring.h"

#include <unistd.h>

#include "app/own_check_text_window.h"
#include "platform/desktop/workspace.h"
#include "platform/ui/window_server.h"

namespace tavrin {

namespace {

SyntheticCheck::Hooks syntheticHooks(Dictation& controller, TakeSession& session, PasteConfirmation& confirmation) {
  SyntheticCheck::Hooks hooks;
  hooks.log = &controller.diag;
  hooks.showStatus = [&controller](const std::string& headline, const std::string& hint, StatusTone tone,
                                   const std::optional<std::string>& action) {
    controller.refresh(headline, hint, tone, action);
  };
  // Unlike showStatus, a held problem is filed under the syntheticCheck holder. The clear hook
  // below names the same holder, so the two must stay paired.
  hooks.problem.hold = [&controller](const std::string& headline, const std::string& hint, StatusTone tone,
                                     const std::optional<std::string>& action) {
    controller.holdProblem(ProblemHolder::syntheticCheck, StatusBase{headline, hint, tone, action});
  };
  hooks.problem.clear = [&controller] { controller.clearProblem(ProblemHolder::syntheticCheck); };
  hooks.setOutcome = [&controller](TakeOutcome outcome) { controller.take.setOutcome(outcome); };
  hooks.outcome = [&controller] { return controller.take.outcome(); };
  hooks.setTesting = [&controller](bool testing) { controller.checks.testing = testing; };
  hooks.setPending = [&controller](bool pending) { controller.checks.syntheticPending = pending; };
  hooks.pending = [&controller] { return controller.checks.syntheticPending; };
  EngineWorker& engine = session.engine();
  hooks.workerDirectory = [&engine] { return engine.workerDirectory(); };
  hooks.stopWithAudio = [&session](const platform::RunningApplication& target, const std::filesystem::path& folder,
                                   const std::filesystem::path& audio) { session.stopSynthetic(target, folder, audio); };
  hooks.cleanup = [&session] { session.cleanup(); };
  hooks.lastLatency = [&controller] { return controller.take.lastLatency(); };
  TextDelivery& delivery = session.delivery();
  hooks.stopToPaste = [&delivery] { return delivery.lastEndAudioToPaste(); };
  // The metrics are copied, and anything that is not an object becomes an empty one. The check can
  // therefore look up keys without first testing for null.
  hooks.decode = [&confirmation] {
    platform::Json decode = confirmation.decodeMetrics;
    return decode.is_object() ? decode : platform::Json::object();
  };
  hooks.textWindow = []() -> std::optional<platform::RunningApplication> {
    auto front = platform::Workspace::shared().frontmostApplication();
    // This process's own window does not count as a target, so the check gets nullopt both when
    // nothing is in front and when the app itself is.
    if (!front || front->pid == static_cast<int>(::getpid())) return std::nullopt;
    // A window nothing names (a window manager's own focus holder) is no text window.
    if (front->bundleIdentifier.empty() && front->localizedName.empty()) return std::nullopt;
    return front;
  };
  // Only where windows are real: the stand-in desktop has no window to type into.
  hooks.openTextWindow = [&controller]() -> std::unique_ptr<CheckTextWindow> {
    if (platform::WindowServer::installed() == nullptr) return nullptr;
    return std::make_unique<OwnCheckTextWindow>(controller.bundleIdentifier());
  };
  return hooks;
}

}  // namespace

std::unique_ptr<SyntheticCheck> makeSyntheticCheck(Dictation& controller, TakeSession& session,
                                                   PasteConfirmation& confirmation) {
  auto check = std::make_unique<SyntheticCheck>(SyntheticCheckFlags::from(controller.arguments()),
                                                syntheticHooks(controller, session, confirmation));
  // The callbacks capture the heap object and not the local pointer, so they stay valid when the
  // unique_ptr is moved out to the caller. They end with the check, which the caller must
  // therefore keep.
  SyntheticCheck& c = *check;
  auto& services = controller.services.synthetic;
  services.workerReady = [&c] { c.workerReady(); };
  services.takeLanguage = [&c] { return c.takeLanguage(); };
  services.resultDelivered = [&c] { c.resultDelivered(); };
  services.processingEnded = [&c] { c.processingEnded(); };
  session.delivery().syntheticCheckSent = [&c](const std::string& payload) { c.pasteSent(payload); };
  session.delivery().syntheticCheckUndelivered = [&c] { c.pasteUndelivered(); };
  controller.runtimeStatus.provide("syntheticLatencies", [&c] { return c.latenciesJson(); });
  controller.runtimeStatus.provide("nativeBenchmarks", [&c] { return c.benchmarks(); });
  return check;
}

}  // namespace tavrin
