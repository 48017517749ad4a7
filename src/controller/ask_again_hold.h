// AskAgainHold: a result the on-device model was unsure of, held for up to
// 6 s while the user is asked to say it again. A press in that time records
// the clarification; when the time runs out, or the clarifying take ends
// without an answer, the held text is released and typed as understood.
// The held take's folder (its audio) lives as long as the hold, so quitting
// during the hold can still keep it; it is removed when the hold ends.
// Main thread only; the timer dies with the hold.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/diagnostics_log.h"
#include "platform/run_loop.h"

namespace tavrin {

class AskAgainHold {
 public:
  static constexpr double askSeconds = 6.0;

  struct Held {
    std::string text;
    std::vector<std::string> words;
    std::optional<std::filesystem::path> folder;  // the held take's folder
  };
  // Types a released text (history, outcome, the "released" line, delivery).
  using Release = std::function<void(const Held& held)>;

  AskAgainHold(DiagnosticsLog& log, Release release);
  ~AskAgainHold();
  AskAgainHold(const AskAgainHold&) = delete;
  AskAgainHold& operator=(const AskAgainHold&) = delete;

  // Holds `text` (and the take's folder) and starts the 6-second wait.
  void hold(const std::string& text, const std::vector<std::string>& words,
            std::optional<std::filesystem::path> folder = std::nullopt);
  // Types the held text now (nothing when nothing is held).
  void release();
  // Forgets the held text and the clarification.
  void drop();
  // A result is held (its wait may have ended in a clarification).
  bool holding() const { return held_.has_value(); }
  // A result is held and its wait runs.
  bool waiting() const { return held_.has_value() && timer_.has_value(); }
  // The unsure words of the held result, for the ask text (empty: none held).
  const std::vector<std::string>& heldWords() const;

  // A press: a waiting result turns the new take into its clarification;
  // otherwise whatever was held is dropped.
  void takeStarts();
  // The take in flight clarifies a held result.
  bool clarifying() const { return clarifying_; }
  // The reply of the clarifying take arrived: answers whether it was one.
  bool takeClarifying() {
    const bool was = clarifying_;
    clarifying_ = false;
    return was;
  }
  void restoreClarifying(bool clarifying) { clarifying_ = clarifying; }
  // The clarification answered: the held text is no longer needed.
  void forgetHeld();
  // Quitting: hands the held result over (its folder with it) and ends the hold.
  std::optional<Held> takeHeld();

 private:
  void cancelTimer();
  void forget();

  DiagnosticsLog& log_;
  Release release_;
  std::optional<Held> held_;
  std::optional<platform::WorkItem> timer_;
  bool clarifying_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
