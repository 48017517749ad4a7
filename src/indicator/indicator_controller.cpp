// What the pill shows: the mapping of the take's state, shows, timed
// dismissals, the result pill and the stored size and position.
#include "indicator/indicator_controller.h"

#include <cstdio>
#include <utility>

#include "indicator/style_indicator_text.h"

namespace tavrin {

using platform::Json;

namespace {

// Text made only of blanks gives an empty string, which lets a blank device name fall back to the
// general wording.
std::string trimmed(const std::string& text) {
  constexpr const char* blanks = " \t\n\r\v\f";
  std::size_t start = text.find_first_not_of(blanks);
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

std::string twoDecimals(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

// Counts UTF-8 code points by skipping continuation bytes (binary 10xxxxxx): "né" is three bytes
// and counts as 2. Composed characters count once per code point.
std::size_t characterCount(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

}  // namespace

// How long the pill stays before it fades. The less certain the delivery, the longer the text
// remains available to copy.
double IndicatorController::resultSeconds(ResultKind kind) {
  switch (kind) {
    case ResultKind::unsure: return 8.0;
    case ResultKind::failed: return 10.0;
    case ResultKind::sure: break;
  }
  return 4.0;
}

// Only the view exists from the start. `panel_` stays empty here, so the methods that use it check
// it first and otherwise just update the view.
IndicatorController::IndicatorController(platform::Preferences& preferences, IndicatorHooks hooks,
                                         IndicatorOptions options)
    : preferences_(preferences),
      hooks_(std::move(hooks)),
      options_(std::move(options)),
      view_(std::make_shared<DictationIndicatorView>(platform::Rect(0, 0, 96, 26))) {
  if (!options_.cues) options_.cues = std::make_shared<DictationCues>();
}

// Lowering the flag first stops work still queued by `after`, whose closures hold a plain `this`.
IndicatorController::~IndicatorController() {
  *alive_ = false;
  timer_.invalidate();
  // The screen observer stays registered and finds `alive_` expired: the
  // controller may be torn down at exit, after the screen list itself.
}

platform::RunLoop& IndicatorController::loop() const {
  return options_.loop ? *options_.loop : platform::RunLoop::main();
}

// The closure holds the flag weakly, so queued work does not prolong its life. Both tests count:
// the flag may be gone, or still exist but already be false.
void IndicatorController::after(double seconds, std::function<void()> work) {
  std::weak_ptr<bool> alive = alive_;
  loop().asyncAfter(seconds, [alive, work = std::move(work)] {
    if (auto living = alive.lock(); living && *living) work();
  });
}

void IndicatorController::log(DiagnosticLevel level, std::string_view component, std::string_view event,
                              const DiagnosticFields& fields) {
  if (hooks_.log) hooks_.log(level, component, event, fields);
}

// ---- Sizes and positions ----

IndicatorSize IndicatorController::indicatorSize() const {
  return indicatorSizeFromStored(preferences_.stringForKey(sizeKey));
}

IndicatorPosition IndicatorController::indicatorPosition() const {
  return IndicatorPosition::fromStored(preferences_.stringForKey(IndicatorPosition::preferenceKey));
}

void IndicatorController::saveIndicatorPosition(const IndicatorPosition& position, std::string_view source) {
  // Top is stored as the absence of the key, so choosing it erases an earlier choice instead of
  // writing a value.
  if (position.kind() == IndicatorPosition::Kind::top) {
    preferences_.remove(IndicatorPosition::preferenceKey);
  } else {
    preferences_.set(IndicatorPosition::preferenceKey, position.stored());
  }
  DiagnosticFields fields{{"position", DiagnosticValue::s(std::string(position.choice()))},
                          {"source", DiagnosticValue::s(std::string(source))}};
  if (position.kind() == IndicatorPosition::Kind::custom) {
    fields.push_back({"x", DiagnosticValue::s(twoDecimals(position.x()))});
    fields.push_back({"y", DiagnosticValue::s(twoDecimals(position.y()))});
  }
  log(DiagnosticLevel::info, "indicator", "moved", fields);
  if (hooks_.syncSettings) hooks_.syncSettings();
}

void IndicatorController::setIndicatorSize(const std::string& raw) {
  // Without the hook, changes are allowed.
  if (hooks_.canChangeSettings && !hooks_.canChangeSettings()) return;
  std::optional<IndicatorSize> size = indicatorSizeFromRaw(raw);
  // An unknown name or the size already in use ends here, with no write, log entry or move.
  if (!size || *size == indicatorSize()) return;
  preferences_.set(sizeKey, std::string(rawValue(*size)));
  log(DiagnosticLevel::info, "settings", "change",
      {{"key", DiagnosticValue::s(sizeKey)}, {"value", DiagnosticValue::s(std::string(rawValue(*size)))}});
  // Must follow the write, because the size is read from the preferences each time.
  repositionIndicator();
  if (hooks_.refreshIdle) hooks_.refreshIdle();
}

// Accepts only "top" and "bottom". Any other choice, "custom" included, leaves `chosen` empty and
// changes nothing.
void IndicatorController::setIndicatorPositionChoice(std::string_view choice) {
  std::optional<IndicatorPosition> chosen;
  if (choice == "top") chosen = IndicatorPosition::top();
  if (choice == "bottom") chosen = IndicatorPosition::bottom();
  if (!chosen || *chosen == indicatorPosition()) return;
  saveIndicatorPosition(*chosen, "settings");
  repositionIndicator();
  previewIndicatorPlacement();
}

bool IndicatorController::showResultText() const { return preferences_.boolOr(showResultTextKey, true); }

void IndicatorController::toggleShowResultText() {
  if (hooks_.canChangeSettings && !hooks_.canChangeSettings()) return;
  // An absent key reads as true, so the first toggle stores false. The log line below reads the
  // setting again and so reports the new value.
  preferences_.set(showResultTextKey, !showResultText());
  log(DiagnosticLevel::info, "settings", "change",
      {{"key", DiagnosticValue::s(showResultTextKey)}, {"value", DiagnosticValue::b(showResultText())}});
  if (hooks_.syncSettings) hooks_.syncSettings();
}

// ---- Showing ----

bool IndicatorController::funLoadingWords() const { return preferences_.boolOr("funLoadingWords", true); }

// The request style's own status wins, then the playful word if the setting is on and one has been
// picked, then the default text.
std::string IndicatorController::processingText() {
  std::string style = hooks_.requestStyle ? hooks_.requestStyle() : "default";
  if (std::optional<std::string> status = StyleIndicatorText::status(style)) return *status;
  if (funLoadingWords() && loadingWord_) return *loadingWord_;
  return StyleIndicatorText::defaultStatus;
}

// Reads the state, status text, copied flag and warning flag from the view, so call it only after
// these have been set.
void IndicatorController::updateAccessibility(State state) {
  auto& a = view_->accessibility();
  a.role = view_->showsUncopiedResult() ? "button" : "staticText";
  const std::string status = view_->statusText().value_or("");
  const bool recording = hooks_.take && hooks_.take().recording;
  switch (state) {
    case State::result:
      if (view_->resultCopied()) a.label = "Tavrin: copied";
      else if (view_->resultKind() == ResultKind::failed) a.label = "Tavrin: not typed. Copy text";
      else a.label = "Tavrin may not have typed. Copy text";
      break;
    case State::recording: a.label = "Tavrin recording"; break;
    case State::processing: a.label = "Tavrin processing locally; microphone off"; break;
    case State::success: a.label = "Tavrin finished"; break;
    case State::ask: a.label = "Tavrin waiting; " + status; break;
    case State::notice:
      // Tested before the warning flag, because a notice during a recording is shown as a warning
      // too and must still say that recording goes on.
      if (recording) a.label = "Tavrin recording; " + status;
      else if (view_->noticeWarning()) a.label = "Tavrin needs attention; " + status;
      else a.label = "Tavrin finished; " + status;
      break;
    case State::error: a.label = "Tavrin needs attention; details in menu"; break;
  }
}

// For a notice or an ask, the caller sets the status text beforehand. A timed dismissal must be
// requested afterwards: it remembers the revision raised here, and one requested earlier would be
// void.
void IndicatorController::showIndicator(State state, bool warning) {
  ++revision_;
  // Read before `setState` overwrites it; needed below to recognise the step into processing.
  const State old = view_->state();
  view_->setState(state);
  view_->setNoticeWarning(state == State::notice && warning);
  view_->setNeedsDisplay();
  if (state == State::recording) {
    // A new recording clears what the previous take left behind: its loading word, its status text
    // and any style notice not yet shown.
    loadingWord_.reset();
    std::string style = hooks_.requestStyle ? hooks_.requestStyle() : "default";
    view_->setLabelText(StyleIndicatorText::label(style));
    styleNotice_.reset();
    view_->setStatusText(std::nullopt);
  } else {
    // Picked on entering processing and kept afterwards, so repeated status refreshes do not
    // change the word in the middle of a take.
    if (state == State::processing && old != State::processing && !loadingWord_) loadingWord_ = loadingWords_.next();
    view_->setLabelText(std::nullopt);
    if (state == State::processing) view_->setStatusText(processingText());
    // A notice and an ask keep the text their caller set. The remaining states clear it, so an old
    // message cannot come back.
    if (state != State::processing && state != State::notice && state != State::ask) view_->setStatusText(std::nullopt);
  }
  if (panel_) panel_->ignoresMouseEvents = false;
  updateAccessibility(state);
  // Placed only after the texts are settled, since the pill's width depends on them.
  repositionIndicator();
  if (!panel_) return;
  // A fade may still be running from an earlier dismissal. It is cancelled before the opacity is
  // restored, or it would go on dimming the new pill. `animation_` has no check of its own and
  // must exist whenever the panel does.
  animation_->cancelValue();
  panel_->setAlphaValue(1.0);
  if (options_.silent) return;
  panel_->orderFrontRegardless();
  startTicking();
}

// Hides at once, without a fade. It leaves `revision_` alone, so a caller that also wants pending
// dismissals void must raise it, as `updateIndicator` does.
void IndicatorController::orderOut() {
  if (!panel_) return;
  animation_->cancelValue();
  panel_->orderOut();
}

// Remembers the revision and acts only if it is unchanged later. If a success shown at revision 7
// is followed by a recording at 8, the timer finds 8 and leaves the recording alone. Otherwise the
// pill fades for another 0.22 s after the delay.
void IndicatorController::dismissIndicator(double seconds) {
  const int r = revision_;
  after(seconds, [this, r] {
    if (revision_ != r) return;
    // A pill being dragged is not hidden. The revision that was due to go is noted in
    // `hideAfterDrag_` instead.
    if (dragging_) {
      hideAfterDrag_ = r;
      return;
    }
    if (!panel_) return;
    animation_->animateValue(panel_->alphaValue(), 0, 0.22, [this](double a) { panel_->setAlphaValue(a); },
                             [this, r] {
                               // Checked again because a new show or a drag can start during the
                               // fade. A drag brings back full opacity and postpones the hiding.
                               if (revision_ != r) return;
                               if (dragging_) {
                                 panel_->setAlphaValue(1.0);
                                 hideAfterDrag_ = r;
                                 return;
                               }
                               panel_->orderOut();
                             });
  });
}

void IndicatorController::presentResultPill(const IndicatorResultPill& pill) {
  // A failed delivery is shown even when result texts are switched off, since the pill offers the
  // text for copying.
  if (showResultText() || pill.kind == ResultKind::failed) {
    shownPill_ = pill;
    view_->setResultKind(pill.kind);
    // Cleared before the show, which reads it for the accessibility role and label.
    view_->setResultCopied(false);
    showIndicator(State::result, false);
    dismissIndicator(resultSeconds(pill.kind));
    return;
  }
  // Nobody confirmed the paste: no success tick; the status line says the text is copied.
  if (pill.kind == ResultKind::unsure) {
    // No show happens on this path, so the revision is raised by hand to void dismissals still
    // pending.
    ++revision_;
    orderOut();
    return;
  }
  showIndicator(State::success, false);
  dismissIndicator(0.25);
}

void IndicatorController::copyResultFromPill() {
  if (!view_->showsUncopiedResult() || !shownPill_) return;
  // Done before the write: a restore still pending would later replace the text just copied.
  if (hooks_.cancelPendingClipboardRestore) hooks_.cancelPendingClipboardRestore();
  std::optional<bool> written = hooks_.copyText ? hooks_.copyText(shownPill_->text) : std::nullopt;
  // No hook or no pasteboard counts as not copied. The log gets the length and kind of the text,
  // never the text itself.
  const bool copied = written.value_or(false);
  log(DiagnosticLevel::info, "paste", "pill-copy",
      {{"copied", DiagnosticValue::b(copied)},
       {"chars", DiagnosticValue::i(characterCount(shownPill_->text))},
       {"kind", DiagnosticValue::s(std::string(rawValue(shownPill_->kind)))}});
  if (!copied) {
    // The text did not reach the pasteboard: keep it one click away for the
    // rest of the pill's own display time.
    return;
  }
  // Set before the show so that the pill is announced as copied. The show also voids the longer
  // dismissal of the uncopied pill, and one second takes its place.
  view_->setResultCopied(true);
  showIndicator(State::result, false);
  dismissIndicator(1.0);
}

// Leaves the revision untouched, so a timer update neither prolongs nor cancels a pending
// dismissal.
void IndicatorController::setTimer(std::optional<std::string> text, bool warning) {
  view_->setTimerText(std::move(text));
  view_->setTimerWarning(warning);
  view_->setNeedsDisplay();
}

// ---- The mapping ----

void IndicatorController::updateIndicator() {
  // The tests below run in order of precedence: recording, the two capture failures, a request in
  // flight, a held ask, then the finished outcomes. A running preview keeps the pill to itself.
  if (previewRunning_) return;
  const IndicatorTake take = hooks_.take ? hooks_.take() : IndicatorTake{};
  if (placementPreview_) {
    // Refreshes without a take leave the placement preview standing; a recording or a request in
    // flight ends it.
    if (!take.recording && !take.inFlight) return;
    placementPreview_ = false;
  }
  if (take.recording) {
    if (take.recordingNotice) {
      view_->setStatusText(take.recordingNotice);
      showIndicator(State::notice, true);
    } else {
      showIndicator(State::recording, false);
    }
    return;
  }
  if (take.lastOutcome == "dead-input") {
    // The key ties the notice to one take. For a take "g1", the first refresh stores
    // "g1:dead-input" and shows the notice; later ones return before raising the revision, so the
    // six seconds are not restarted.
    const std::string key = take.generation + ":dead-input";
    if (presentedAttention_ == key) return;
    presentedAttention_ = key;
    std::string device = trimmed(take.recordingDeviceName.value_or(""));
    if (device.empty()) device = "your microphone";
    view_->setStatusText("Tavrin heard nothing from " + device + ". Check the microphone.");
    showIndicator(State::notice, true);
    dismissIndicator(6.0);
    return;
  }
  // A tap that could not record says why where the person looks.
  if (take.lastOutcome == "capture-failed" && take.startFailure) {
    const std::string key = take.generation + ":capture-failed";
    if (presentedAttention_ == key) return;
    presentedAttention_ = key;
    view_->setStatusText(take.startFailure);
    showIndicator(State::notice, true);
    dismissIndicator(4.0);
    return;
  }
  if (take.inFlight) {
    showIndicator(State::processing, false);
    return;
  }
  if (take.askHeld) {
    // Already asking: another show would only raise the revision and place the pill again.
    if (view_->state() == State::ask) return;
    if (take.askText) view_->setStatusText(take.askText);
    showIndicator(State::ask, false);
    return;
  }
  if (updateForOutcome(take)) return;
  // Nothing is left to show. A drag in progress is ended before the panel goes, and the raised
  // revision voids pending dismissals and a result pill still waiting behind a style notice.
  if (dragging_) indicatorDragEnded();
  ++revision_;
  orderOut();
}

// True means that the outcome has its own display, even if it was already presented. The caller
// then leaves the pill to its timer; false makes it hide the pill at once.
bool IndicatorController::updateForOutcome(const IndicatorTake& take) {
  const std::string& outcome = take.lastOutcome;
  // A pill kept from an earlier take has another generation and is ignored.
  const bool sameTakePill = take.resultPill && take.resultPill->generation == take.generation;
  if (outcome == "paste-event-sent" || outcome == "calibration-saved") {
    if (presentedSuccessGeneration_ == take.generation) return true;
    presentedSuccessGeneration_ = take.generation;
    std::optional<IndicatorResultPill> pill =
        sameTakePill && outcome == "paste-event-sent" ? take.resultPill : std::nullopt;
    if (styleNotice_) {
      // Taken out as it is shown, so the style notice appears once.
      view_->setStatusText(std::exchange(styleNotice_, std::nullopt));
      showIndicator(State::notice, false);
      if (!pill) {
        dismissIndicator(1.5);
        return true;
      }
      // Read after the show, so it is the notice's own revision. The result pill follows 1.5 s
      // later only if nothing newer was shown and no take is recording or in flight. No dismissal
      // is set here, because presenting the pill sets its own or hides the panel.
      const int r = revision_;
      after(1.5, [this, r, pill = *pill] {
        IndicatorTake now = hooks_.take ? hooks_.take() : IndicatorTake{};
        if (revision_ == r && !now.recording && !now.inFlight) presentResultPill(pill);
      });
      return true;
    }
    if (pill) {
      presentResultPill(*pill);
    } else {
      showIndicator(State::success, false);
      dismissIndicator(0.25);
    }
    return true;
  }
  if (outcome == "activation-rejected" || outcome == "focus-changed" || outcome == "target-unavailable") {
    // The outcome is part of the key, so a different failure of the same take is still presented.
    const std::string key = take.generation + ":" + outcome;
    if (presentedAttention_ == key) return true;
    presentedAttention_ = key;
    // When this take's text was not delivered, the pill offering it replaces the plain error mark.
    if (sameTakePill && take.resultPill->kind == ResultKind::failed) {
      presentResultPill(*take.resultPill);
    } else {
      showIndicator(State::error, false);
      dismissIndicator(1.5);
    }
    return true;
  }
  return false;
}

}  // namespace tavrin
