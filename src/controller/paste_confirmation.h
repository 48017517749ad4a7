// Paste confirmation, undelivered text and the pasteboard restore. A
// synthetic Command-V gives no answer, so the paste is judged from the
// focused Accessibility element just before the keystroke (within 10 ms).
// After a sure paste the user's previous pasteboard items come back 1.2 s
// later unless something wrote to the pasteboard meanwhile; after an unsure
// or failed paste the dictated text stays there for the user to paste.
// At most one restore is pending. When a second delivery starts while a
// restore is still pending and the pasteboard still holds the first
// dictated text, the pending restore's items (the user's own) are carried
// forward, so the user's pasteboard is what finally comes back.
// Holds the state `Dictation` keeps for this role. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop/pasteboard.h"
#include "platform/json.h"
#include "platform/run_loop.h"

namespace tavrin {

class Dictation;

enum class ResultKind { sure, unsure, failed };

// The pill the indicator shows next.
struct ResultPill {
  std::string text;
  ResultKind kind = ResultKind::sure;
  std::string takeID;
  bool operator==(const ResultPill&) const = default;
};

struct PasteJudgement {
  bool sure = false;
  std::string role;
  bool operator==(const PasteJudgement&) const = default;
};

class PasteConfirmation {
 public:
  static constexpr double restoreDelay = 1.2;
  static constexpr std::int64_t inspectionBudgetNanoseconds = 10'000'000;
  static constexpr float messagingTimeout = 0.01F;

  explicit PasteConfirmation(Dictation& dictation);
  ~PasteConfirmation();
  PasteConfirmation(const PasteConfirmation&) = delete;
  PasteConfirmation& operator=(const PasteConfirmation&) = delete;

  static const std::set<std::string>& textInputRoles();
  static const std::vector<std::string>& punctuationOKReasons();
  static std::string roleLogName(const std::string& role);

  PasteJudgement pasteConfidence() const;
  void finishPaste(const std::string& text, bool sure, const std::string& role, platform::Pasteboard& board,
                   std::vector<platform::PasteboardItem> saved, int count, const std::string& pasteID);
  void keepUndelivered(const std::string& text, const std::string& reason);
  void copyLastTranscript();

  // The items a new delivery saves before it replaces the pasteboard: a deep
  // copy of the board, or the pending restore's items while the board still
  // holds the text that restore would replace.
  std::vector<platform::PasteboardItem> itemsToSave(platform::Pasteboard& board) const;
  // The board for undelivered text: the override, else the general board, none in preview runs.
  platform::Pasteboard* resultBoard() const;
  bool restorePending() const { return pending_.has_value(); }
  // Runs a pending restore now instead of after its delay (the application is
  // quitting); it still restores only while the board holds the dictated text.
  void restoreNow();
  // Drops a pending restore (a copy from the result pill must not be overwritten).
  void cancelPendingRestore();

  // Self-tests: undelivered text goes to this board instead (none: the general one).
  void setClipboardOverride(platform::Pasteboard* board) { clipboardOverride = board; }

  // ---- State ----
  platform::Pasteboard* clipboardOverride = nullptr;
  std::optional<PasteJudgement> pasteConfidenceOverride;
  std::optional<ResultPill> resultPill;
  // Notices of the last result (keys "text_rules_warning", "history_warning",
  // "asr_fallback", "punctuation_reason", "quality_warning").
  platform::Json decodeMetrics = platform::Json::object();
  // Whether punctuation is switched on (the models subsystem answers); none: off.
  std::function<bool()> punctuationEnabled;

 private:
  struct PendingRestore {
    platform::WorkItem item;
    platform::Pasteboard* board = nullptr;
    std::vector<platform::PasteboardItem> saved;
    int count = 0;
    std::string pasteID;
  };

  std::string takeID() const;
  std::string metricText(const char* key) const;
  std::pair<std::string, std::string> statusAfterPaste(bool sure) const;
  void restore();

  Dictation& dictation_;
  std::optional<PendingRestore> pending_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
