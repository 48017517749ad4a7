/*
 * Carries an edit or a hand-typed pair to the corrections store and turns the result into the
 * lines the user sees. Each save makes a store on the path the hook gives, turns an exception into
 * a log entry and the save-failed line, and calls correctionsChanged only once the store call has
 * returned normally. Copying the fixed text belongs to the edit path alone and follows the save.
 */
#include "text/correction_outcomes.h"

#include <exception>

#include "platform/unicode.h"
#include "text/correction_store.h"

namespace tavrin {

CorrectionOutcomes::CorrectionOutcomes(DiagnosticsLog& log, Hooks hooks) : log_(log), hooks_(std::move(hooks)) {}

double CorrectionOutcomes::now() const { return hooks_.now ? hooks_.now() : CorrectionStore::currentTime(); }

std::string CorrectionOutcomes::learnedLine(const std::vector<CorrectionPair>& pairs) {
  if (pairs.empty()) return nothingLine;
  std::string line = "Learned: ";
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (k > 0) line += ", ";
    line += pairs[k].wrong + " → " + pairs[k].right;
  }
  return line;
}

// True only when the text was really copied. Both sides are compared in NFC, so "é" as one scalar
// or as "e" plus an accent is no change, but the text is copied exactly as edited. The last
// transcript is replaced only after the copy succeeded.
bool CorrectionOutcomes::copyFixedText(std::string_view original, std::string_view edited) {
  if (!hooks_.copyText) return false;
  if (platform::toNfc(edited) == platform::toNfc(original)) return false;
  if (platform::trimWhitespaceAndNewlines(edited).empty()) return false;
  const std::string text(edited);
  if (!hooks_.copyText(text)) return false;
  if (hooks_.setLastTranscript) hooks_.setLastTranscript(text);
  return true;
}

CorrectionOutcome CorrectionOutcomes::saveCorrection(std::string_view original, std::string_view edited) {
  CorrectionStore store(hooks_.correctionsURL(), &log_);
  std::vector<CorrectionEntry> stored;
  try {
    stored = store.addLearned(original, edited, now());
  } catch (const std::exception& failure) {
    log_.log(DiagnosticLevel::warn, CorrectionStore::logComponent, "save-failed",
             {{"error", DiagnosticValue::s(failure.what())}});
    // A failed save returns before the copy, so the clipboard and the last transcript stay as they
    // were.
    return {{}, false, true, saveFailedLine};
  }
  CorrectionOutcome outcome;
  for (const auto& entry : stored) outcome.learned.push_back({entry.wrong, entry.right});
  log_.log(DiagnosticLevel::info, CorrectionStore::logComponent, "learn",
           {{"pairs", DiagnosticValue::i(static_cast<std::int64_t>(outcome.learned.size()))}});
  // The copy does not depend on learning: an edit that teaches nothing still copies its text, and
  // the message then has both lines.
  outcome.copied = copyFixedText(original, edited);
  outcome.message = learnedLine(outcome.learned);
  if (outcome.copied) outcome.message += std::string("\n") + copiedLine;
  if (hooks_.correctionsChanged) hooks_.correctionsChanged();
  return outcome;
}

std::string CorrectionOutcomes::refusalLine(std::string_view wrong, std::string_view right) {
  const std::string w = platform::trimWhitespaceAndNewlines(wrong);
  const std::string r = platform::trimWhitespaceAndNewlines(right);
  if (CorrectionLearn::normPhrase(w).empty() || CorrectionLearn::normPhrase(r).empty()) return typeBothLine;
  if (platform::scalarCount(w) > CorrectionLearn::maxFieldChars ||
      platform::scalarCount(r) > CorrectionLearn::maxFieldChars) {
    return tooLongLine;
  }
  // Reached with two non-empty phrases of allowed length, so for a pair the store refused only
  // equal phrases remain: "Readme!" and "readme" both normalise to "readme".
  return sameLine;
}

HandCorrection CorrectionOutcomes::addCorrection(std::string_view wrong, std::string_view right) {
  const std::string w = platform::trimWhitespaceAndNewlines(wrong);
  const std::string r = platform::trimWhitespaceAndNewlines(right);
  CorrectionStore store(hooks_.correctionsURL(), &log_);
  std::optional<CorrectionEntry> entry;
  try {
    entry = store.add(w, r, now());
  } catch (const std::exception& failure) {
    log_.log(DiagnosticLevel::warn, CorrectionStore::logComponent, "save-failed",
             {{"error", DiagnosticValue::s(failure.what())}});
    return {false, saveFailedLine};
  }
  // An empty result means the pair was refused and nothing was written; failures to save arrive as
  // exceptions above.
  if (!entry) return {false, refusalLine(w, r)};
  log_.log(DiagnosticLevel::info, CorrectionStore::logComponent, "add");
  if (hooks_.correctionsChanged) hooks_.correctionsChanged();
  return {true, std::nullopt};
}

}  // namespace tavrin
