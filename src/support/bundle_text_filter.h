// BundleTextFilter: the privacy rules a text passes once more on its way into
// a diagnostics bundle. Log lines are redacted again and engine free text (a
// request error's reason, a bridge error's message, which can echo dictated
// words) is written as a character count; engine and setup-tool lines are
// sanitised, masked for download tokens and capped; the status snapshot is
// parsed with bounds and cleaned key by key. Of the engine's known shapes only
// the parts that cannot carry words stay: a bridge error's code when it is one
// the engine sends ("other" otherwise), a traceback frame's file name without
// its folder, line numbers and counts. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace tavrin {

class BundleTextFilter {
 public:
  BundleTextFilter() = delete;

  static constexpr std::size_t maxStatusBytes = 1'048'576;
  static constexpr int maxStatusDepth = 64;
  static constexpr std::size_t statusTextLimit = 400;
  static constexpr std::size_t engineLineLimit = 1000;
  static constexpr std::size_t setupLineLimit = 1000;

  // One line of the event log.
  static std::string logLine(std::string_view line);
  // One line of the engine's error output (last-error.log).
  static std::string engineLine(std::string_view line);
  // One line of the setup tool's log.
  static std::string setupLine(std::string_view line);
  // Hides download tokens ("hf_…", "HF_TOKEN=…", "Bearer …").
  static std::string maskTokens(std::string_view line);

  // A status value cleaned under its key (the top value under "").
  static platform::Json clean(const platform::Json& value, std::string_view key);
  // The snapshot as the bundle writes it (pretty, sorted, "/" unescaped), or none
  // when the text is too large, not JSON, not an object or array, or nested too deep.
  static std::optional<std::string> statusText(std::string_view text);
};

}  // namespace tavrin
