// StyleIndicatorText: the pill's short texts for a take rewritten in a mode
// ("prompt", "clean") or a writing format: the recording label, the working
// text, the after-paste notices, the ask text, and a reduced copy of a
// worker result for logs and status. Reads the result's "gemma" object; a
// field of the wrong JSON type counts as absent. Stateless, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace tavrin {

class StyleIndicatorText {
 public:
  static constexpr const char* defaultStatus = "Transcribing…";

  // "Prompt", "Tidy", or the empty text.
  static std::string modeName(std::string_view style);
  // None for "default"; otherwise the mode name (possibly empty).
  static std::optional<std::string> label(std::string_view style);
  static std::optional<std::string> status(std::string_view style);
  static std::string notice(std::string_view style);

  // A style the request asked for and the model did not apply.
  static std::optional<std::string> missedStyle(const platform::Json& result);
  static std::optional<std::string> resultStyle(const platform::Json& result);
  // At most three trimmed, non-empty words from "style_unsure".
  static std::vector<std::string> unsure(const platform::Json& result);
  static std::string ask(const std::vector<std::string>& words);
  static std::string notSure(const std::vector<std::string>& words);
  static std::optional<std::string> skillNotice(const platform::Json& result);
  // Fits the notice pill at the largest size within the 360 pt cap.
  static bool noticeFits(const std::string& text);
  // Unsure words and missing details replaced by their counts.
  static platform::Json metricsForStatus(const platform::Json& result);
  static void applyClarify(platform::Json& fields, bool clarify);

  // The after-paste notice for a result with words (none for a retried recording).
  enum class Retry { none, keptRecording };
  enum class Clarify { no, yes };
  static std::optional<std::string> afterPasteNotice(const platform::Json& result, Retry retry, Clarify clarify);
};

}  // namespace tavrin
