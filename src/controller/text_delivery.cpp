#include "controller/text_delivery.h"

#include <chrono>

#include "controller/dictation.h"
#include "platform/desktop/pasteboard.h"
#include "platform/desktop/permissions.h"
#include "platform/desktop/synthetic_events.h"
#include "platform/desktop/workspace.h"
#include "platform/unicode.h"

namespace tavrin {

namespace {

bool isWhitespace(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 ||
         c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// The first or last code point of UTF-8 text (0 for empty text).
char32_t decodeAt(const std::string& text, std::size_t start) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(start);
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t value = extra == 3 ? lead & 0x07 : extra == 2 ? lead & 0x0F : extra == 1 ? lead & 0x1F : lead;
  for (int i = 1; i <= extra && start + i < text.size(); ++i) value = (value << 6) | (byte(start + i) & 0x3F);
  return value;
}

char32_t firstScalar(const std::string& text) { return text.empty() ? 0 : decodeAt(text, 0); }

char32_t lastScalar(const std::string& text) {
  if (text.empty()) return 0;
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return decodeAt(text, start);
}

std::int64_t characterCount(const std::string& text) {
  return static_cast<std::int64_t>(platform::graphemeCount(text));
}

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
  if (down) platform::SyntheticEvents::setFlags(*down, TextDelivery::commandFlag);
  if (up) platform::SyntheticEvents::setFlags(*up, TextDelivery::commandFlag);
  if (down) platform::SyntheticEvents::post(platform::EventTapLocation::hid, *down);
  if (up) platform::SyntheticEvents::post(platform::EventTapLocation::hid, *up);
}

}  // namespace

TextDelivery::TextDelivery(Dictation& dictation, PasteConfirmation& confirmation)
    : dictation_(dictation), confirmation_(confirmation) {}

TextDelivery::~TextDelivery() { *alive_ = false; }

std::string TextDelivery::joinedPaste(const std::string& text, bool sameTarget, double secondsSinceLast,
                                      bool lastEndedOpen) {
  const bool startsClosed = !text.empty() && !isWhitespace(firstScalar(text));
  if (sameTarget && secondsSinceLast < joinWindowSeconds && lastEndedOpen && startsClosed) return " " + text;
  return text;
}

std::string TextDelivery::logID() const { return dictation_.take.generation.lowercaseString().substr(0, 8); }

bool TextDelivery::targetTerminated(const platform::RunningApplication& app) const {
  if (app.terminated) return true;
  for (const auto& running : platform::Workspace::shared().runningApplications()) {
    if (running.pid == app.pid) return false;
  }
  return true;
}

void TextDelivery::paste(const std::string& text) {
  if (practiceDictation) {
    practice(text);
    return;
  }
  if (!platform::AccessibilityTrust::shared().isProcessTrusted() || !target || targetTerminated(*target)) {
    targetUnavailable(text);
    return;
  }
  const auto front = platform::Workspace::shared().frontmostApplication();
  if (!front || front->pid != target->pid) {
    focusChanged(text, "before-paste");
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  const platform::Uuid generation = dictation_.take.generation;
  const platform::RunningApplication carried = *target;
  platform::RunLoop::main().asyncAfter(deliveryDelay, [this, alive, generation, carried, text] {
    const auto live = alive.lock();
    if (live && *live) deliver(generation, carried, text);
  });
}

void TextDelivery::practice(const std::string& text) {
  practiceDictation = false;
  dictation_.take.lastOutcome = "practice-typed";
  if (practiceInSettings) {
    practiceInSettings = false;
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
  dictation_.diag.log(DiagnosticLevel::warn, "paste", "outcome",
                      {{"id", DiagnosticValue::s(logID())},
                       {"result", DiagnosticValue::s("target-unavailable")},
                       {"accessibility", DiagnosticValue::b(platform::AccessibilityTrust::shared().isProcessTrusted())},
                       {"target", DiagnosticValue::s(bundleOr(target, "none"))},
                       {"chars", DiagnosticValue::i(characterCount(text))}});
  dictation_.take.lastOutcome = "target-unavailable";
  dictation_.recordDiagnostic(LocalDiagnostic::targetUnavailable, dictation_.clock().wallNow());
  confirmation_.keepUndelivered(text, "The app closed");
}

void TextDelivery::focusChanged(const std::string& text, const char* stage) {
  dictation_.diag.log(DiagnosticLevel::warn, "paste", "outcome",
                      {{"id", DiagnosticValue::s(logID())},
                       {"result", DiagnosticValue::s("focus-changed")},
                       {"stage", DiagnosticValue::s(stage)},
                       {"target", DiagnosticValue::s(bundleOr(target, "unknown"))},
                       {"frontmost", DiagnosticValue::s(bundleOr(platform::Workspace::shared().frontmostApplication(), "none"))},
                       {"chars", DiagnosticValue::i(characterCount(text))}});
  dictation_.take.lastOutcome = "focus-changed";
  dictation_.recordDiagnostic(LocalDiagnostic::focusChanged, dictation_.clock().wallNow());
  confirmation_.keepUndelivered(text, "You switched apps");
}

void TextDelivery::deliver(const platform::Uuid& generation, const platform::RunningApplication& carried,
                           const std::string& text) {
  const auto front = platform::Workspace::shared().frontmostApplication();
  if (dictation_.take.generation != generation || !front || front->pid != carried.pid ||
      targetTerminated(carried) || dictation_.recording() || dictation_.child()) {
    focusChanged(text, "after-delay");
    return;
  }
  platform::Pasteboard& board = platform::Pasteboard::general();
  std::vector<platform::PasteboardItem> saved = confirmation_.itemsToSave(board);

  auto& memory = dictation_.pasteSpacing;
  const platform::WallTime now = dictation_.clock().wallNow();
  const std::string payload = joinedPaste(text, memory.lastPastePID == carried.pid,
                                          secondsBetween(now, memory.lastPasteAt), memory.lastPasteEndedOpen);
  memory.lastPasteAt = now;
  memory.lastPastePID = carried.pid;
  memory.lastPasteEndedOpen = !text.empty() && !isWhitespace(lastScalar(text));

  board.clearContents();
  board.setString(payload, platform::kPasteboardTypeString);
  const int count = board.changeCount();

  const PasteJudgement judgement = confirmation_.pasteConfidence();
  postCommandV();

  lastEndAudioToPaste = secondsBetween(dictation_.clock().wallNow(), dictation_.take.transcriptionStarted);
  dictation_.diag.log(DiagnosticLevel::info, "paste", "outcome",
                      {{"id", DiagnosticValue::s(generation.lowercaseString().substr(0, 8))},
                       {"result", DiagnosticValue::s("sent")},
                       {"target", DiagnosticValue::s(bundleOr(carried, "unknown"))},
                       {"chars", DiagnosticValue::i(characterCount(text))},
                       {"stop_to_paste_s", DiagnosticValue::d(lastEndAudioToPaste)}});
  if (dictation_.checks.testing && syntheticCheckSent) syntheticCheckSent();
  confirmation_.finishPaste(text, judgement.sure, judgement.role, board, std::move(saved), count,
                            generation.lowercaseString().substr(0, 8));
}

}  // namespace tavrin
