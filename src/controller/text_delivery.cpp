/*
 * Takes a final text and either hands it to a practice field or puts it on the general pasteboard
 * and posts Command-V. The first step checks permission and the target, then leaves a delayed work
 * item; that item checks again and does the pasteboard work, waiting first if an earlier paste is
 * still being judged. Text that cannot go out passes to the paste confirmation, as does the
 * judgement of a sent paste. One pending work item and one pending after-work are shared by all
 * deliveries, so a new delivery must settle or replace what the last one left.
 */
#include "controller/text_delivery.h"

#include <chrono>
#include <utility>

#include "controller/dictation.h"
#include "platform/desktop/pasteboard.h"
#include "platform/desktop/permissions.h"
#include "platform/desktop/synthetic_events.h"
#include "platform/desktop/workspace.h"
#include "platform/keyboard/key_event.h"
#include "platform/unicode.h"

namespace tavrin {

namespace {

// Counts graphemes, not bytes, so an "e" with a combining accent adds one to the logged length.
std::int64_t characterCount(const std::string& text) {
  return static_cast<std::int64_t>(platform::graphemeCount(text));
}

// An application without a bundle identifier gets the fallback too, so the log field is never
// empty.
std::string bundleOr(const std::optional<platform::RunningApplication>& app, const char* fallback) {
  if (!app || app->bundleIdentifier.empty()) return fallback;
  return app->bundleIdentifier;
}

double secondsBetween(platform::WallTime later, platform::WallTime earlier) {
  return std::chrono::duration<double>(later - earlier).count();
}

// Command-V to the HID tap; an event that cannot be created is skipped.
void postCommandV() {
  const auto source = platform::SyntheticEvents::createSource(platform::EventSourceStateID::combinedSessionState);
  auto down = platform::SyntheticEvents::createKeyboardEvent(source, TextDelivery::vKeyCode, true);
  auto up = platform::SyntheticEvents::createKeyboardEvent(source, TextDelivery::vKeyCode, false);
  // Command travels as a flag on both key events; no separate press of the Command key is posted.
  if (down) platform::SyntheticEvents::setFlags(*down, platform::ModifierFlag::command);
  if (up) platform::SyntheticEvents::setFlags(*up, platform::ModifierFlag::command);
  if (down) platform::SyntheticEvents::post(platform::EventTapLocation::hid, *down);
  if (up) platform::SyntheticEvents::post(platform::EventTapLocation::hid, *up);
}

}  // namespace

TextDelivery::TextDelivery(Dictation& dictation, PasteConfirmation& confirmation)
    : dictation_(dictation), confirmation_(confirmation) {}

TextDelivery::~TextDelivery() {
  *alive_ = false;
  // The alive flag is already false here, so a delayed step or settle callback reached from this
  // work returns without touching the object.
  settleAfterPaste();
}

void TextDelivery::settleAfterPaste() {
  // The member is emptied before the call, so work that leads back here finds nothing and cannot
  // run twice.
  auto work = std::exchange(afterPaste_, nullptr);
  if (work) work();
}

std::string TextDelivery::joinedPaste(const std::string& text, bool sameTarget, double secondsSinceLast,
                                      bool lastEndedOpen) {
  // Empty text has no first scalar to read, so it is tested first and never gets a space. Example:
  // "World" sent 30 s after "Hello" to the same target becomes " World"; at exactly 120 s, or with
  // a leading newline, it stays as it is.
  const bool startsClosed = !text.empty() && !platform::isWhitespaceOrNewline(platform::firstScalar(text));
  if (sameTarget && secondsSinceLast < joinWindowSeconds && lastEndedOpen && startsClosed) return " " + text;
  return text;
}

std::string TextDelivery::logID() const { return dictation_.take.id().logID(); }

TextDelivery::Front TextDelivery::front() const {
  auto app = platform::Workspace::shared().frontmostApplication();
  // Outside Wayland an empty answer still counts as named: it is known that nothing is in front,
  // and a paste will be refused rather than sent blind.
  if (app || dictation_.displaySession() != DisplaySession::wayland) return {std::move(app), Target::named};
  const auto& tell = dictation_.services.target.sessionFront;
  if (tell) {
    if (auto told = tell()) return {std::move(told), Target::named};
  }
  return {std::nullopt, Target::unknown};
}

void TextDelivery::prepare(std::optional<platform::RunningApplication> target, Practice practice, Target kind) {
  target_ = std::move(target);
  practice_ = practice;
  // `kind` matters only without a target; a given application always makes the target named.
  targetKind_ = target_ ? Target::named : kind;
}

bool TextDelivery::targetTerminated(const platform::RunningApplication& app) const {
  if (app.terminated) return true;
  // `app` is a copy taken earlier whose flag may be out of date, so its pid is also looked up
  // among the applications running now.
  for (const auto& running : platform::Workspace::shared().runningApplications()) {
    if (running.pid == app.pid) return false;
  }
  return true;
}

void TextDelivery::paste(const std::string& text, std::function<void()> afterPaste) {
  mainThread_.check("TextDelivery");
  // Work left by the previous delivery must run before the next line overwrites it, or it would be
  // lost.
  settleAfterPaste();
  afterPaste_ = std::move(afterPaste);
  if (practice_ != Practice::none) {
    practice(text);
    return;
  }
  const bool trusted = platform::AccessibilityTrust::shared().isProcessTrusted();
  // There is no pid to compare, so an empty application is carried along. Without the permission
  // even an unknown target falls through to the refusal below.
  if (trusted && targetKind_ == Target::unknown) {
    schedule(platform::RunningApplication{}, Target::unknown, text);
    return;
  }
  if (!trusted || !target_ || targetTerminated(*target_)) {
    targetUnavailable(text);
    return;
  }
  // Asks `front()` rather than the workspace, so an application named only by the Wayland session
  // can match too.
  const auto inFront = front().app;
  if (!inFront || inFront->pid != target_->pid) {
    focusChanged(text, "before-paste");
    return;
  }
  schedule(*target_, Target::named, text);
}

void TextDelivery::schedule(const platform::RunningApplication& carried, Target kind, const std::string& text) {
  std::weak_ptr<bool> alive = alive_;
  // The take id and the target are captured by value now, because a new take may replace both
  // during the delay; `deliver` compares this id with the current one.
  const TakeId generation = dictation_.take.id();
  pending_.cancel();
  pending_ = platform::WorkItem([this, alive, generation, carried, kind, text] {
    const auto live = alive.lock();
    if (!live || !*live) return;
    // Cleared before delivering, so `deliverPendingNow` cannot pick up a step that has already
    // begun.
    pending_ = {};
    deliver(generation, carried, kind, text, Checks::all);
  });
  platform::RunLoop::main().asyncAfter(deliveryDelay, pending_);
}

void TextDelivery::deliverPendingNow() {
  if (!pending_ || pending_.isCancelled()) return;
  // Must run before the take id is renewed, or `deliver` would treat the text as belonging to a
  // past take. The item is cancelled afterwards because the run loop still has it queued and would
  // deliver the text a second time.
  platform::WorkItem item = std::exchange(pending_, {});
  item.perform();
  item.cancel();
}

void TextDelivery::practice(const std::string& text) {
  settleAfterPaste();
  const Practice field = practice_;
  // A practice field serves one text: without another `prepare`, the next paste goes the normal
  // way.
  practice_ = Practice::none;
  dictation_.take.setOutcome(TakeOutcome::practiceTyped);
  if (field == Practice::settings) {
    if (insertSettingsPractice) insertSettingsPractice(text);
  } else if (insertSetupPractice) {
    insertSetupPractice(text);
  }
  dictation_.diag.log(DiagnosticLevel::info, "paste", "outcome",
                      {{"id", DiagnosticValue::s(logID())},
                       {"result", DiagnosticValue::s("practice")},
                       {"chars", DiagnosticValue::i(characterCount(text))}});
  dictation_.refresh("Typed", "That's it. " + dictation_.primaryShortcut().tapPhrase() + " in any app",
                     StatusTone::ready);
}

void TextDelivery::targetUnavailable(const std::string& text) {
  settleAfterPaste();
  dictation_.diag.log(DiagnosticLevel::warn, "paste", "outcome",
                      {{"id", DiagnosticValue::s(logID())},
                       {"result", DiagnosticValue::s("target-unavailable")},
                       {"accessibility", DiagnosticValue::b(platform::AccessibilityTrust::shared().isProcessTrusted())},
                       {"target", DiagnosticValue::s(bundleOr(target_, "none"))},
                       {"chars", DiagnosticValue::i(characterCount(text))}});
  dictation_.take.setOutcome(TakeOutcome::targetUnavailable);
  dictation_.recordDiagnostic(LocalDiagnostic::targetUnavailable, dictation_.clock().wallNow());
  confirmation_.keepUndelivered(text, "The app closed");
  if (dictation_.checks.testing && syntheticCheckUndelivered) syntheticCheckUndelivered();
}

void TextDelivery::focusChanged(const std::string& text, const char* stage) {
  settleAfterPaste();
  dictation_.diag.log(DiagnosticLevel::warn, "paste", "outcome",
                      {{"id", DiagnosticValue::s(logID())},
                       {"result", DiagnosticValue::s("focus-changed")},
                       {"stage", DiagnosticValue::s(stage)},
                       {"target", DiagnosticValue::s(bundleOr(target_, "unknown"))},
                       {"frontmost", DiagnosticValue::s(bundleOr(platform::Workspace::shared().frontmostApplication(), "none"))},
                       {"chars", DiagnosticValue::i(characterCount(text))}});
  dictation_.take.setOutcome(TakeOutcome::focusChanged);
  dictation_.recordDiagnostic(LocalDiagnostic::focusChanged, dictation_.clock().wallNow());
  confirmation_.keepUndelivered(text, "You switched apps");
  if (dictation_.checks.testing && syntheticCheckUndelivered) syntheticCheckUndelivered();
}

void TextDelivery::deliver(const TakeId& generation, const platform::RunningApplication& carried, Target kind,
                           const std::string& text, Checks checks) {
  // The take's state counts only on the first pass. After waiting for an earlier paste, a new
  // recording or request is allowed and only the front application is checked.
  const bool takeMovedOn = checks == Checks::all && (dictation_.take.id() != generation || dictation_.recording() ||
                                                     dictation_.child());
  // An unknown target has no focus to check: only the take moving on stops its paste.
  std::optional<platform::RunningApplication> inFront;
  if (kind == Target::named) inFront = front().app;
  const bool focusLost =
      kind == Target::named && (!inFront || inFront->pid != carried.pid || targetTerminated(carried));
  if (takeMovedOn || focusLost) {
    focusChanged(text, "after-delay");
    return;
  }
  if (confirmation_.awaitingPaste()) {
    // The previous paste may still read the pasteboard: its judgement comes
    // first. A take started meanwhile does not undo this delivery.
    std::weak_ptr<bool> alive = alive_;
    // Comes back through `deliver` from the top, since the front application may have changed
    // during the wait. The after-work stays pending until then unless something else settles it.
    confirmation_.whenPasteSettled([this, alive, generation, carried, kind, text] {
      const auto live = alive.lock();
      if (live && *live) deliver(generation, carried, kind, text, Checks::frontOnly);
    });
    return;
  }
  platform::Pasteboard& board = platform::Pasteboard::general();
  // Must be read before `clearContents` below, which wipes what the user had there.
  std::vector<platform::PasteboardItem> saved = confirmation_.itemsToSave(board);

  auto& memory = dictation_.pasteSpacing;
  const platform::WallTime now = dictation_.clock().wallNow();
  // Two pastes into unknown targets may be two windows: they are never joined.
  const bool sameTarget = kind == Target::named && memory.lastPastePID == carried.pid;
  // Uses the memory of the previous paste, so it has to come before the three assignments that
  // overwrite it.
  const std::string payload = joinedPaste(text, sameTarget, secondsBetween(now, memory.lastPasteAt),
                                          memory.lastPasteEndedOpen);
  memory.lastPasteAt = now;
  // After an unknown target -1 is stored, so a following paste into a named application does not
  // match it and gets no joining space.
  memory.lastPastePID = kind == Target::named ? carried.pid : -1;
  memory.lastPasteEndedOpen = !text.empty() && !platform::isWhitespaceOrNewline(platform::lastScalar(text));

  board.clearContents();
  board.setString(payload, platform::kPasteboardTypeString);
  // Read after both writes, so the count belongs to this payload.
  const int count = board.changeCount();

  const PasteJudgement judgement = confirmation_.pasteConfidence();
  const bool byWitness = confirmation_.judgesByWitness(board);
  // The witness is set up before the keystroke, since the target may ask for the text as soon as
  // the keys arrive.
  if (byWitness) confirmation_.expectPaste(board);
  postCommandV();
  settleAfterPaste();

  lastEndAudioToPaste_ = secondsBetween(dictation_.clock().wallNow(), dictation_.take.transcriptionStarted());
  dictation_.diag.log(DiagnosticLevel::info, "paste", "outcome",
                      {{"id", DiagnosticValue::s(generation.logID())},
                       {"result", DiagnosticValue::s("sent")},
                       {"target", DiagnosticValue::s(bundleOr(carried, "unknown"))},
                       {"chars", DiagnosticValue::i(characterCount(text))},
                       {"stop_to_paste_s", DiagnosticValue::d(lastEndAudioToPaste_)}});
  if (dictation_.checks.testing && syntheticCheckSent) syntheticCheckSent(payload);
  if (byWitness) {
    // The confirmation receives `text` without any joining space; only the pasteboard and the
    // synthetic check see `payload`.
    confirmation_.awaitPaste(text, judgement.role, board, std::move(saved), count, generation.logID());
    return;
  }
  // Nothing can tell that an unknown target took the text: it stays on the pasteboard, "Copied".
  confirmation_.finishPaste(text, kind == Target::named && judgement.sure, judgement.role, board, std::move(saved),
                            count, generation.logID());
}

}  // namespace tavrin
