/*
 * Connects the indicator with the dictation controller in both directions. The indicator pulls
 * what it needs through hooks, which read the take's state afresh at each call, while the
 * controller pushes through the service callbacks that makeIndicator fills in, and the runtime
 * status reads the indicator through named providers. Hooks, services and providers hold plain
 * references and own nothing. The controller, capture, confirmation and session must therefore
 * outlive the use of the hooks, and the returned indicator must live as long as a service or
 * provider can still be called.
 */
#include "app/indicator_wiring.h"

#include <sstream>

#include "indicator/style_indicator_text.h"

namespace tavrin {
namespace {

// `sure` leaves the switch for the shared return at the end, so a value outside the named kinds
// also shows as sure. With no default label, a compiler can warn when a new kind is not handled
// here.
DictationIndicatorView::ResultKind viewKind(ResultKind kind) {
  switch (kind) {
    case ResultKind::unsure: return DictationIndicatorView::ResultKind::unsure;
    case ResultKind::failed: return DictationIndicatorView::ResultKind::failed;
    case ResultKind::sure: break;
  }
  return DictationIndicatorView::ResultKind::sure;
}

IndicatorTake takeOf(Dictation& controller, CaptureController& capture, PasteConfirmation& confirmation,
                     TakeSession& session) {
  IndicatorTake take;
  take.recording = controller.recording();
  take.inFlight = controller.child();
  if (const auto& notice = capture.recordingNotice()) take.recordingNotice = notice->first;
  take.recordingDeviceName = capture.recordingDeviceName();
  // The delivery names the take by its log id; the pill compares the same.
  take.generation = controller.take.id().logID();
  take.lastOutcome = std::string(rawValue(controller.take.outcome()));
  // The status line is read for a failed capture only; after other outcomes startFailure keeps its
  // default. A headline "No input" with the hint "Plug one in" is joined by the middle dot, and an
  // empty hint gives the headline alone, without a dangling separator.
  if (controller.take.outcome() == TakeOutcome::captureFailed) {
    const auto& line = controller.statusLine;
    take.startFailure = line.hint.empty() ? line.headline : line.headline + " \u00B7 " + line.hint;
  }
  take.askHeld = session.askWaiting();
  if (take.askHeld) take.askText = StyleIndicatorText::ask(session.hold().heldWords());
  if (const auto& pill = confirmation.resultPill) {
    take.resultPill = IndicatorResultPill{pill->text, viewKind(pill->kind), pill->takeID};
  }
  return take;
}

IndicatorHooks indicatorHooks(Dictation& controller, CaptureController& capture, PasteConfirmation& confirmation,
                              TakeSession& session) {
  IndicatorHooks hooks;
  // The captures bind to the caller's objects, not to this function's parameters, so the hooks
  // stay valid after it returns.
  hooks.take = [&controller, &capture, &confirmation, &session] {
    return takeOf(controller, capture, confirmation, session);
  };
  hooks.requestStyle = [&controller, &session] {
    const auto& style = controller.services.models.requestStyle;
    // The style service is looked up at each call, so one installed after the wiring is still
    // used. Until then the name is "default"; a delivery without a target asks with nullopt.
    if (!style) return std::string("default");
    const auto& target = session.delivery().target();
    return style(target ? std::optional<std::string>(target->bundleIdentifier) : std::nullopt);
  };
  hooks.canChangeSettings = [&controller] { return controller.canChangeSettings(); };
  hooks.syncSettings = [&controller] {
    if (controller.services.windows.syncSettings) controller.services.windows.syncSettings();
  };
  hooks.refreshIdle = [&controller] { controller.refresh(); };
  hooks.cancelPendingClipboardRestore = [&confirmation] { confirmation.cancelPendingRestore(); };
  // The answer has three values: nullopt when there is no board to write to, otherwise what
  // setString reports.
  hooks.copyText = [&confirmation](const std::string& text) -> std::optional<bool> {
    platform::Pasteboard* board = confirmation.resultBoard();
    if (!board) return std::nullopt;
    board->clearContents();
    return board->setString(text);
  };
  hooks.levels = [&capture] {
    // The braces zero the array, so a meter with fewer points leaves the rest flat. The copy below
    // has no bound of its own: the meter's waveform must not hold more than waveformCount values.
    std::array<float, DictationIndicatorView::waveformCount> points{};
    auto levels = capture.levels();
    // A stalled input falls flat after 0.25 s instead of freezing its last bars.
    levels->meter.snapshot(capture.now());
    std::copy(levels->meter.waveform.begin(), levels->meter.waveform.end(), points.begin());
    return points;
  };
  hooks.log = [&controller](DiagnosticLevel level, std::string_view component, std::string_view event,
                            const DiagnosticFields& fields) {
    controller.diag.log(level, component, event, fields);
  };
  return hooks;
}

// A number as the frame text writes it: whole numbers without a fraction.
std::string frameNumber(double value) {
  std::ostringstream text;
  // Twelve significant digits in the default notation, which drops trailing zeros: 1920.0 gives
  // "1920" and 12.5 gives "12.5".
  text.precision(12);
  text << value;
  return text.str();
}

// "{{x, y}, {width, height}}".
std::string frameText(const platform::Rect& frame) {
  // A frame at (10, 20.5) of 300 by 40 reads "{{10, 20.5}, {300, 40}}".
  return "{{" + frameNumber(frame.origin.x) + ", " + frameNumber(frame.origin.y) + "}, {" +
         frameNumber(frame.size.width) + ", " + frameNumber(frame.size.height) + "}}";
}

// The panel and the screen may be missing when a value is read: visibility is then false, the
// frame a default Rect and the screen name empty.
void provideStatus(RuntimeStatus& status, IndicatorController& i) {
  using platform::Json;
  status.provide("indicatorVisible", [&i] { return Json(i.panel() && i.panel()->isVisible()); });
  status.provide("indicatorFrame", [&i] { return Json(frameText(i.panel() ? i.panel()->frame() : platform::Rect{})); });
  status.provide("indicatorScreen", [&i] { return Json(i.screen() ? i.screen()->localizedName : std::string()); });
  status.provide("indicatorPreview", [&i] { return Json(i.previewRunning()); });
  status.provide("indicatorLayoutMode", [&i] { return Json(i.layoutMode()); });
  status.provide("soundCuesReady", [&i] { return Json(i.cuesReady()); });
}

}  // namespace

std::unique_ptr<IndicatorController> makeIndicator(Dictation& controller, CaptureController& capture,
                                                   PasteConfirmation& confirmation, TakeSession& session) {
  IndicatorOptions options;
  options.silent = controller.hasArgument("--controller-selftest") || controller.hasArgument("--settings-selftest");
  auto indicator = std::make_unique<IndicatorController>(
      controller.preferences, indicatorHooks(controller, capture, confirmation, session), std::move(options));
  // Refers to the object on the heap, so the lambdas below stay valid when the unique_ptr is
  // handed to the caller.
  IndicatorController& i = *indicator;
  IndicatorServices& services = controller.services.indicator;
  services.configure = [&i] { i.configureIndicator(); };
  services.update = [&i] { i.updateIndicator(); };
  services.forgetAttention = [&i] { i.forgetPresentedAttention(); };
  services.takeStarting = [&i] {
    i.chooseIndicatorScreen();
    i.playCue(DictationCues::Cue::start);
  };
  services.takeStopped = [&i] { i.playCue(DictationCues::Cue::stop); };
  services.displays = [&i] { return i.displays(); };
  services.sizeName = [&i] { return std::string(rawValue(i.indicatorSize())); };
  services.previewRunning = [&i] { return i.previewRunning(); };
  services.timer = [&i](const std::optional<std::string>& text, bool warning) { i.setTimer(text, warning); };
  services.styleNotice = [&i](const std::optional<std::string>& notice) { i.setStyleNotice(notice); };
  provideStatus(controller.runtimeStatus, i);
  // A preview handler that is already set is kept; this one only fills the gap.
  if (!controller.services.windows.previewIndicatorAndSounds) {
    controller.services.windows.previewIndicatorAndSounds = [&i] { i.previewIndicatorAndSounds(); };
  }
  return indicator;
}

}  // namespace tavrin
