/*
 * Decides whether dictated text reached its target, reports it, and settles what the pasteboard
 * holds afterwards. The judgement comes from inspecting the focused element, or from a request for
 * the text that is expected before the keystroke and awaited after it; finishPaste then acts on
 * it. A sure result schedules a restore, an unsure one leaves the text in place. pending_ and
 * witness_ each hold at most one job, moved out before it is carried out, so a late second trigger
 * finds nothing to do. Delayed callbacks also test alive_ before they touch the object.
 */
#include "controller/paste_confirmation.h"

#include <algorithm>
#include <cmath>
#include <regex>

#include "controller/dictation.h"
#include "platform/desktop/accessibility_element.h"
#include "platform/unicode.h"

namespace tavrin {

namespace {

using platform::AXElement;
using platform::AXElementRef;
using platform::AXError;
using platform::AXValue;

// Clock seconds as whole nanoseconds, so the budget is compared in integers: an elapsed 0.0105 s
// is 10500000, over the 10000000 allowed.
std::int64_t monotonicNanoseconds(const platform::Clock& clock) {
  return static_cast<std::int64_t>(std::llround(clock.now() * 1e9));
}

std::int64_t characterCount(const std::string& text) {
  return static_cast<std::int64_t>(platform::graphemeCount(text));
}

}  // namespace

PasteConfirmation::PasteConfirmation(Dictation& dictation) : dictation_(dictation) {}

// Clears the flag first, so a callback still queued returns at once. A pending restore is dropped
// here, not run: restoreNow has to come earlier if the user's items should return.
PasteConfirmation::~PasteConfirmation() {
  *alive_ = false;
  if (witness_) {
    witness_->timeout.cancel();
    witness_->board->stopExpectingPaste();
  }
  cancelPendingRestore();
}

const std::set<std::string>& PasteConfirmation::textInputRoles() {
  static const std::set<std::string> roles = {"AXTextField", "AXTextArea", "AXComboBox", "AXSearchField",
                                              "AXWebArea"};
  return roles;
}

const std::vector<std::string>& PasteConfirmation::punctuationOKReasons() {
  static const std::vector<std::string> reasons = {"no_change", "punctuated", "empty", "gemma", "symbols"};
  return reasons;
}

// Keeps free-form role names out of the log: only AX followed by 1 to 40 letters passes unchanged.
// AXTextArea stays itself, an empty role becomes unknown, and AX_Custom becomes other.
std::string PasteConfirmation::roleLogName(const std::string& role) {
  static const std::regex pattern("^AX[A-Za-z]{1,40}$");
  if (std::regex_match(role, pattern)) return role;
  return role.empty() ? "unknown" : "other";
}

std::string PasteConfirmation::takeID() const {
  return dictation_.take.id().logID();
}

// Puts up to three questions to the focused element: is its role a known text input, can its value
// be set, has it a selected text range. The first yes is sure. The budget is tested between
// questions and can't interrupt one, so the total may pass 10 ms; the messaging timeout is what
// limits a single call.
PasteJudgement PasteConfirmation::pasteConfidence() const {
  if (pasteConfidenceOverride) return *pasteConfidenceOverride;
  const platform::Clock& clock = dictation_.clock();
  const std::int64_t started = monotonicNanoseconds(clock);
  const auto overBudget = [&] { return monotonicNanoseconds(clock) - started > inspectionBudgetNanoseconds; };

  const AXElementRef systemWide = AXElement::systemWide();
  systemWide->setMessagingTimeout(messagingTimeout);
  std::optional<AXValue> focusedValue;
  if (systemWide->copyAttributeValue(platform::kAXFocusedUIElementAttribute, focusedValue) != AXError::success ||
      !focusedValue || !std::holds_alternative<AXElementRef>(*focusedValue) ||
      !std::get<AXElementRef>(*focusedValue)) {
    return {false, "none"};
  }
  if (overBudget()) return {false, "timeout"};

  const AXElementRef focused = std::get<AXElementRef>(*focusedValue);
  focused->setMessagingTimeout(messagingTimeout);
  std::optional<AXValue> roleValue;
  std::string rawRole;
  if (focused->copyAttributeValue(platform::kAXRoleAttribute, roleValue) == AXError::success && roleValue &&
      std::holds_alternative<std::string>(*roleValue)) {
    rawRole = std::get<std::string>(*roleValue);
  }
  const std::string role = roleLogName(rawRole);
  // Compares the raw role, not the log name, and comes before the budget test, so an answer
  // already in hand counts even when late.
  if (textInputRoles().contains(rawRole)) return {true, role};
  if (overBudget()) return {false, role};

  bool settable = false;
  if (focused->isAttributeSettable(platform::kAXValueAttribute, settable) == AXError::success && settable) {
    return {true, role};
  }
  if (overBudget()) return {false, role};

  std::optional<AXValue> range;
  const bool hasRange =
      focused->copyAttributeValue(platform::kAXSelectedTextRangeAttribute, range) == AXError::success && range;
  return {hasRange, role};
}

std::string PasteConfirmation::metricText(const char* key) const {
  if (!decodeMetrics.is_object()) return {};
  const auto found = decodeMetrics.find(key);
  if (found == decodeMetrics.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

// Picks one notice, and the first match wins: skipped replacements hide a history warning from the
// same take. The usual hint appears only when no notice applies.
std::pair<std::string, std::string> PasteConfirmation::noticeAfterPaste(bool sure) const {
  const auto isString = [&](const char* key) {
    return decodeMetrics.is_object() && decodeMetrics.contains(key) && decodeMetrics[key].is_string();
  };
  if (isString("text_rules_warning")) return {"Typed", "Replacements were skipped this time"};
  if (isString("history_warning")) return {"Typed", "History couldn't save this one"};
  if (isString("asr_fallback")) return {"Typed", "Used the backup speech model"};
  if (punctuationEnabled && punctuationEnabled()) {
    // A missing reason becomes unavailable, which isn't an accepted reason, so with punctuation
    // on, silence counts as a failure.
    const std::string reason = isString("punctuation_reason") ? metricText("punctuation_reason") : "unavailable";
    const auto& ok = punctuationOKReasons();
    if (std::find(ok.begin(), ok.end(), reason) == ok.end()) {
      return {"Typed without punctuation", "Punctuation isn't available right now"};
    }
  }
  const bool qualityWarning = decodeMetrics.is_object() && decodeMetrics.contains("quality_warning") &&
                              decodeMetrics["quality_warning"].is_boolean() &&
                              decodeMetrics["quality_warning"].get<bool>();
  if (qualityWarning) return {"Typed", "Some words may be wrong · check the text"};
  if (sure) return {"Typed", dictation_.readyHint()};
  return {"Typed", "If it didn't appear, press " + dictation_.pasteKeys()};
}

std::pair<std::string, std::string> PasteConfirmation::statusAfterPaste(bool sure) const {
  auto status = noticeAfterPaste(sure);
  if (sure) return status;
  // Only a confirmed paste says it typed: otherwise the text is on the
  // clipboard, and the way to paste it is kept beside any notice.
  status.first = "Copied";
  const std::string instruction = "If it didn't appear, press " + dictation_.pasteKeys();
  // The plain unsure notice already is this instruction, so it isn't added twice. A history
  // warning does get it appended after its own text.
  if (status.second != instruction) status.second += " · " + instruction;
  return status;
}

std::vector<platform::PasteboardItem> PasteConfirmation::itemsToSave(platform::Pasteboard& board) const {
  // The pending restore's change count still matching means the board holds
  // only the last dictated text: its saved items are the user's.
  if (pending_ && pending_->board == &board && board.changeCount() == pending_->count) return pending_->saved;
  // The board hands out deep copies: every type that returns data, in order.
  return board.pasteboardItems();
}

// The timer is cancelled along with the record: restore looks only at pending_, so an old timer
// left running could carry out a newer restore too early.
void PasteConfirmation::cancelPendingRestore() {
  if (!pending_) return;
  pending_->item.cancel();
  pending_.reset();
}

// Records the judgement in the log, pill, take and status before it touches the board. The saved
// items are used only when sure. Any earlier restore is cancelled, so a caller that wants the
// user's items carried forward must take them with itemsToSave beforehand.
void PasteConfirmation::finishPaste(const std::string& text, bool sure, const std::string& role,
                                    platform::Pasteboard& board, std::vector<platform::PasteboardItem> saved,
                                    int count, const std::string& pasteID) {
  dictation_.diag.log(DiagnosticLevel::info, "paste", "check",
                      {{"id", DiagnosticValue::s(pasteID)},
                       {"confidence", DiagnosticValue::s(sure ? "sure" : "unsure")},
                       {"role", DiagnosticValue::s(role)}});
  if (sure) {
    resultPill.reset();
  } else {
    resultPill = ResultPill{text, ResultKind::unsure, takeID()};
  }
  dictation_.take.setOutcome(TakeOutcome::pasteEventSent);
  const auto [headline, hint] = statusAfterPaste(sure);
  dictation_.refresh(headline, hint, StatusTone::ready);

  cancelPendingRestore();
  if (!sure) {
    // The space that joined it to the text before belongs to that paste only.
    if (board.changeCount() == count && board.stringForType() != text) {
      // Reached only while the count shows the board unchanged since the paste, so something
      // copied meanwhile isn't replaced. With " hello" on the board and "hello" as the text, the
      // plain "hello" is put back.
      board.clearContents();
      board.setString(text, platform::kPasteboardTypeString);
    }
    dictation_.diag.log(DiagnosticLevel::info, "paste", "clipboard",
                        {{"id", DiagnosticValue::s(pasteID)},
                         {"restored", DiagnosticValue::b(false)},
                         {"reason", DiagnosticValue::s("unsure-kept")}});
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  platform::WorkItem item([this, alive] {
    const auto live = alive.lock();
    if (!live || !*live) return;
    restore();
  });
  // The record keeps a bare pointer to the board until the restore runs, so the board has to live
  // at least that long.
  pending_ = PendingRestore{item, &board, std::move(saved), count, pasteID};
  platform::RunLoop::main().asyncAfter(restoreDelay, item);
}

bool PasteConfirmation::judgesByWitness(const platform::Pasteboard& board) const {
  return !pasteConfidenceOverride && board.witnessesPastes();
}

// Must come before the keystroke, since a fast target may ask for the text before awaitPaste runs.
// Such a request only sets requestSeen_, which awaitPaste then finds; once witness_ is filled, the
// callback settles the paste itself.
void PasteConfirmation::expectPaste(platform::Pasteboard& board) {
  requestSeen_ = false;
  std::weak_ptr<bool> alive = alive_;
  board.expectPaste([this, alive] {
    const auto live = alive.lock();
    if (!live || !*live) return;
    requestSeen_ = true;
    if (witness_) settlePaste(true);
  });
}

void PasteConfirmation::awaitPaste(const std::string& text, const std::string& role, platform::Pasteboard& board,
                                   std::vector<platform::PasteboardItem> saved, int count,
                                   const std::string& pasteID) {
  // The request may already have been served while the keystroke went out.
  if (requestSeen_) {
    board.stopExpectingPaste();
    finishPaste(text, true, role, board, std::move(saved), count, pasteID);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  platform::WorkItem timeout([this, alive] {
    const auto live = alive.lock();
    if (live && *live) settlePaste(false);
  });
  // Assigning replaces any earlier wait together with its queued continuations, so a new wait must
  // start only after the last one is settled.
  witness_ = AwaitedPaste{timeout, text, role, &board, std::move(saved), count, pasteID, {}};
  platform::RunLoop::main().asyncAfter(witnessWindow, timeout);
}

void PasteConfirmation::whenPasteSettled(std::function<void()> next) {
  if (!witness_) {
    next();
    return;
  }
  witness_->next.push_back(std::move(next));
}

void PasteConfirmation::settlePasteNow() {
  // A request settles the wait as it arrives, so here requestSeen_ is still false and the paste
  // counts as unsure, which leaves the text on the board.
  if (witness_) settlePaste(requestSeen_);
}

// Empties witness_ first, so a second trigger returns at once and awaitingPaste is already false
// when the continuations run. They come last, after finishPaste has set up any restore, so a
// delivery started there can pick up the user's items through itemsToSave.
void PasteConfirmation::settlePaste(bool requested) {
  if (!witness_) return;
  AwaitedPaste awaited = std::move(*witness_);
  witness_.reset();
  awaited.timeout.cancel();
  awaited.board->stopExpectingPaste();
  finishPaste(awaited.text, requested, awaited.role, *awaited.board, std::move(awaited.saved), awaited.count,
              awaited.pasteID);
  for (auto& next : awaited.next) next();
}

void PasteConfirmation::restoreNow() {
  if (!pending_) return;
  pending_->item.cancel();
  restore();
}

void PasteConfirmation::restore() {
  if (!pending_) return;
  PendingRestore restoring = std::move(*pending_);
  pending_.reset();
  const std::string& pasteID = restoring.pasteID;
  platform::Pasteboard& board = *restoring.board;
  // A different count means the board was written to after the paste, and that newer content
  // stays. A restore holding count 7 that finds 8 ends here.
  if (board.changeCount() != restoring.count) {
    dictation_.diag.log(DiagnosticLevel::info, "paste", "clipboard",
                        {{"id", DiagnosticValue::s(pasteID)},
                         {"restored", DiagnosticValue::b(false)},
                         {"reason", DiagnosticValue::s("changed-since-paste")}});
    return;
  }
  board.clearContents();
  // With nothing saved, clearing the board is already the full restore and counts as success.
  const bool restored = restoring.saved.empty() || board.writeObjects(restoring.saved);
  dictation_.diag.log(DiagnosticLevel::info, "paste", "clipboard",
                      {{"id", DiagnosticValue::s(pasteID)},
                       {"restored", DiagnosticValue::b(restored)},
                       {"items", DiagnosticValue::i(restoring.saved.size())}});
}

void PasteConfirmation::handOverAtExit() {
  using Handover = platform::PasteboardBackend::Handover;
  if (dictation_.isPreview()) return;
  const Handover handover = platform::Pasteboard::general().handOverAtExit(handoverWait);
  switch (handover) {
    case Handover::notOwner:
      return;
    case Handover::saved:
      dictation_.diag.log(DiagnosticLevel::info, "paste", "handover", {{"result", DiagnosticValue::s("saved")}});
      return;
    case Handover::refused:
      dictation_.diag.log(DiagnosticLevel::warn, "paste", "handover", {{"result", DiagnosticValue::s("refused")}});
      return;
    case Handover::noManager:
      // Said once, at the exit: nothing keeps what this process holds.
      dictation_.diag.log(DiagnosticLevel::info, "paste", "handover",
                          {{"result", DiagnosticValue::s("no-manager")},
                           {"clipboard", DiagnosticValue::s("ends-with-app")}});
      return;
  }
}

// The override wins even in a preview run; otherwise a preview gets null, which the caller must
// test for.
platform::Pasteboard* PasteConfirmation::resultBoard() const {
  if (clipboardOverride != nullptr) return clipboardOverride;
  if (dictation_.isPreview()) return nullptr;
  return &platform::Pasteboard::general();
}

// Expects the take's outcome to be set already: it is read here for the log and not changed. When
// there is text but no board, or the write fails, copied stays false and the hint points to the
// pill, which keeps the text.
void PasteConfirmation::keepUndelivered(const std::string& text, const std::string& reason) {
  bool copied = false;
  platform::Pasteboard* board = resultBoard();
  if (!text.empty() && board != nullptr) {
    board->clearContents();
    copied = board->setString(text, platform::kPasteboardTypeString);
  }
  const std::string id = takeID();
  dictation_.diag.log(DiagnosticLevel::info, "paste", "check",
                      {{"id", DiagnosticValue::s(id)},
                       {"confidence", DiagnosticValue::s("failed")},
                       {"reason", DiagnosticValue::s(std::string(rawValue(dictation_.take.outcome())))}});
  dictation_.diag.log(DiagnosticLevel::info, "paste", "kept",
                      {{"id", DiagnosticValue::s(id)},
                       {"copied", DiagnosticValue::b(copied)},
                       {"chars", DiagnosticValue::i(characterCount(text))}});
  if (!text.empty()) resultPill = ResultPill{text, ResultKind::failed, id};
  const std::string hint =
      reason + (copied ? " · your text is copied, press " + dictation_.pasteKeys() : " · click the pill to copy it");
  dictation_.refresh("Couldn't type that", hint, StatusTone::problem, std::string("copyLastTranscript"));
}

void PasteConfirmation::copyLastTranscript() {
  const std::string& text = dictation_.take.lastTranscript();
  // With no transcript yet, the board keeps what it has instead of being cleared for an empty
  // text.
  if (text.empty()) return;
  platform::Pasteboard& board = platform::Pasteboard::general();
  board.clearContents();
  if (board.setString(text, platform::kPasteboardTypeString)) {
    dictation_.diag.log(DiagnosticLevel::info, "paste", "outcome",
                        {{"result", DiagnosticValue::s("clipboard-only")},
                         {"chars", DiagnosticValue::i(characterCount(text))}});
    dictation_.refresh("Copied", "Paste it where you need it", StatusTone::ready);
    return;
  }
  dictation_.diag.log(DiagnosticLevel::warn, "paste", "outcome", {{"result", DiagnosticValue::s("copy-failed")}});
  dictation_.refresh("Couldn't copy", "Try Copy again", StatusTone::problem);
}

}  // namespace tavrin
