// NoSpeechMessage: the status shown when the engine heard sound but no words
// (a loud recording the engine judged speech-free). Pure rule.
#pragma once

#include <optional>
#include <string>

namespace tavrin {

struct NoSpeechMessage {
  static constexpr float loudPeak = 0.05F;
  struct Text {
    std::string headline;
    std::string hint;
  };
  static std::optional<Text> choose(std::optional<bool> speechDetected, float peak,
                                    const std::optional<std::string>& device);
};

}  // namespace tavrin
