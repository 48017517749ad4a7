/*
 * Decides when switching on needs a setup run and builds the note from two optional parts, using
 * nothing but the arguments.
 */
#include "models/punctuation_rules.h"

#include <optional>

#include "setup_window/setup_window_texts.h"

namespace tavrin {

bool PunctuationRules::punctuationNeedsSetup(bool turningOn, bool onDisk, bool inEngineConfig) {
  return turningOn && !(onDisk && inEngineConfig);
}

std::string PunctuationRules::punctuationSettingsLine(bool onDisk, double memoryGB, double downloadGB) {
  std::string line;
  // The download size goes first here, the reverse of this function's own order; both are doubles,
  // so a swap would still compile.
  if (!onDisk) line = SetupWindowTexts::punctuationLiteLine(downloadGB, memoryGB);
  if (std::optional<std::string> caution = SetupWindowTexts::punctuationCaution(memoryGB)) {
    if (!line.empty()) line += ' ';
    line += *caution;
  }
  return line;
}

}  // namespace tavrin
