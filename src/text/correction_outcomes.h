// CorrectionOutcomes: what saving the Correct-last window and the settings'
// "Add a correction" do with the user's text: learn or take the pairs, store
// them through a corrections store made for each call, copy the fixed text,
// and say in one or two lines what happened. The sentence itself is never
// stored and the log gets counts, never words. Main thread only; the hooks
// are called synchronously.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/diagnostics_log.h"
#include "text/correction_learn.h"

namespace tavrin {

struct CorrectionOutcome {
  std::vector<CorrectionPair> learned;  // as stored
  bool copied = false;
  bool failed = false;
  std::string message;  // the window's lines, joined by "\n"
  bool operator==(const CorrectionOutcome&) const = default;
};

// A pair typed by hand: stored, or the line the settings note shows instead.
struct HandCorrection {
  bool stored = false;
  std::optional<std::string> note;
  bool operator==(const HandCorrection&) const = default;
};

class CorrectionOutcomes {
 public:
  static constexpr const char* correctLastLine = "Fix the words Tavrin got wrong. It will remember them.";
  static constexpr const char* saveFailedLine = "Couldn't save that. Try again.";
  static constexpr const char* nothingLine = "Nothing to learn from this change.";
  static constexpr const char* copiedLine = "Copied the fixed text.";
  static constexpr const char* typeBothLine = "Type both: what Tavrin writes, and what you want instead.";
  static constexpr const char* tooLongLine = "Keep each side under 80 characters.";
  static constexpr const char* sameLine = "Those two are the same.";

  struct Hooks {
    std::function<std::filesystem::path()> correctionsURL;  // required
    // Puts the fixed text on the pasteboard; false when the board refused it.
    // None (a preview run without a board of its own): nothing is copied.
    std::function<bool(const std::string& text)> copyText;
    std::function<void(const std::string& text)> setLastTranscript;
    std::function<void()> correctionsChanged;  // the settings list refills
    std::function<double()> now;               // none: the current time
  };

  CorrectionOutcomes(DiagnosticsLog& log, Hooks hooks);

  // Learns from the edit, stores the pairs and copies the fixed text.
  CorrectionOutcome saveCorrection(std::string_view original, std::string_view edited);
  // Stores one pair typed by hand (trimmed); a refusal or failure gives its line.
  HandCorrection addCorrection(std::string_view wrong, std::string_view right);

  // The line for a pair the store refuses, judged on the normalised phrases:
  // an empty phrase asks for both sides, then an over-long side, else the two
  // are the same.
  static std::string refusalLine(std::string_view wrong, std::string_view right);

 private:
  double now() const;
  bool copyFixedText(std::string_view original, std::string_view edited);
  static std::string learnedLine(const std::vector<CorrectionPair>& pairs);

  DiagnosticsLog& log_;
  Hooks hooks_;
};

}  // namespace tavrin
