// The status line: one call sets headline, hint, tone and click action and
// re-renders every place that shows it. While idle and ready, the hint also
// counts the saved recordings waiting for review; the caller's own arguments
// are kept apart (`statusLine.base`) so the count never accumulates. A
// standing problem is a status like any other: a later status replaces it,
// but while it holds it stands in for the idle "Ready" line.
#include "controller/dictation.h"
#include "controller/status_presenter.h"

namespace tavrin {

namespace {

std::string savedRecordingNotice(int count) {
  return std::to_string(count) + " saved recording" + (count == 1 ? "" : "s") + " to review";
}

}  // namespace

void Dictation::refresh(const std::string& headline, const std::string& hint, StatusTone tone,
                        const std::optional<std::string>& action) {
  mainThread_.check("Dictation");
  statusLine.base = StatusBase{headline, hint, tone, action};
  const bool idle = tone == StatusTone::ready && headline == "Ready";
  show(idle && problems_.shown() != nullptr ? *problems_.shown() : statusLine.base);
}

void Dictation::show(const StatusBase& line) {
  const auto& [headline, hint, tone, action] = line;
  std::string shownHint = hint;
  std::optional<std::string> shownAction = action;
  const bool idleReady = tone == StatusTone::ready && headline == "Ready" && !recording_ && !child_ &&
                         !recovery.retrying();
  const int waiting = idleReady && services.capture.unresolvedRecoveryCount ? services.capture.unresolvedRecoveryCount() : 0;
  if (waiting > 0) {
    const std::string notice = savedRecordingNotice(waiting);
    shownHint = hint.empty() ? notice : hint + " · " + notice;
    if (!shownAction) shownAction = "manageFailedAudio";
  }
  statusLine.headline = headline;
  statusLine.hint = shownHint;
  statusLine.tone = tone;
  statusLine.action = shownAction;
  statusLine.status = shownHint.empty() ? headline : headline + " — " + shownHint;

  presenter_->renderStatusItem();
  presenter_->rebuildStatusMenu();
  if (services.indicator.update) services.indicator.update();
  if (services.windows.refreshQuickControls) services.windows.refreshQuickControls();
  if (services.windows.syncSettings) services.windows.syncSettings();
}

void Dictation::refresh() {
  const StatusBase base = statusLine.base;
  refresh(base.headline, base.hint, base.tone, base.action);
}

void Dictation::holdProblem(ProblemHolder holder, const StatusBase& problem) {
  mainThread_.check("Dictation");
  problems_.hold(holder, problem);
  refresh(problem.headline, problem.hint, problem.tone, problem.action);
}

void Dictation::clearProblem(ProblemHolder holder) {
  mainThread_.check("Dictation");
  const StatusBase* held = problems_.heldBy(holder);
  if (!held) return;
  // Only a line that still shows the problem goes back to idle; a later status stays.
  const bool showing = statusLine.base == *held;
  problems_.clear(holder);
  if (showing) {
    refresh("Ready", readyHint(), StatusTone::ready);
  } else if (statusLine.base.tone == StatusTone::ready && statusLine.base.headline == "Ready") {
    refresh();
  }
}

void Dictation::microphonesChanged(bool anyMicrophone) {
  const StatusBase* held = problems_.heldBy(ProblemHolder::lastTake);
  if (anyMicrophone && held && held->headline == startFailedHeadline) clearProblem(ProblemHolder::lastTake);
}

std::string Dictation::statusWord() const {
  if (recording_) return "Recording";
  if (child_) return "Processing";
  return "Tavrin";
}

void Dictation::statusClicked() {
  if (statusLine.action) {
    perform(*statusLine.action);
    return;
  }
  if (!recording_ && (statusLine.tone != StatusTone::ready || child_)) return;
  take.setActivationSource("menu");
  toggle();
}

}  // namespace tavrin
