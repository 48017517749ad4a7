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
// On a desktop that tells when another application asks for the text (X11),
// that request is the judgement: the paste is sure when it comes within
// `witnessWindow` of the keystroke, unsure otherwise, and the finish waits
// for it. Work that must not touch the pasteboard before then (the next
// delivery) waits with `whenPasteSettled`.
// Holds the state `Dictation` keeps for this role. Main thread only.
#pragma once

#include <functional>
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
  static constexpr double witnessWindow = 1.0;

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

  // Whether the judgement waits for the board's witness (it has one and no
  // override fixes the judgement).
  bool judgesByWitness(const platform::Pasteboard& board) const;
  // Before the keystroke: the next request for the text on `board` counts.
  void expectPaste(platform::Pasteboard& board);
  // After the keystroke: `finishPaste` follows once the request comes (sure,
  // with `role`) or the window closes without one (unsure).
  void awaitPaste(const std::string& text, const std::string& role, platform::Pasteboard& board,
                  std::vector<platform::PasteboardItem> saved, int count, const std::string& pasteID);
  bool awaitingPaste() const { return witness_.has_value(); }
  // Runs `next` once the awaited paste is judged; at once when none is awaited.
  void whenPasteSettled(std::function<void()> next);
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
  // Judges an awaited paste now with what has been seen (the application is quitting).
  void settlePasteNow();
  // The application is quitting: the general board's content, ours, goes to
  // the desktop's clipboard keeper where one runs; logged either way.
  static constexpr double handoverWait = 1.5;
  void handOverAtExit();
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

  struct AwaitedPaste {
    platform::WorkItem timeout;
    std::string text;
    std::string role;
    platform::Pasteboard* board = nullptr;
    std::vector<platform::PasteboardItem> saved;
    int count = 0;
    std::string pasteID;
    std::vector<std::function<void()>> next;
  };

  void settlePaste(bool requested);
  std::string takeID() const;
  std::string metricText(const char* key) const;
  std::pair<std::string, std::string> noticeAfterPaste(bool sure) const;
  std::pair<std::string, std::string> statusAfterPaste(bool sure) const;
  void restore();

  Dictation& dictation_;
  std::optional<PendingRestore> pending_;
  std::optional<AwaitedPaste> witness_;
  bool requestSeen_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
