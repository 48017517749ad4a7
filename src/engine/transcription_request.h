// TranscriptionRequest: the one request line a whole-recording take sends the
// worker, built from the take's facts, and the rules around it: the seconds of
// an audio file and the deadline for the answer. Pure apart from reading the
// audio file's length.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/json.h"
#include "text/text_rules.h"

namespace tavrin {

class TranscriptionRequest {
 public:
  struct Facts {
    std::string id;                   // the take id, echoed by the reply
    std::string path;                 // the audio inside the worker folder
    std::string language;
    std::optional<std::string> mode;  // only where the engine supports modes
    TextRuleSwitches switches;
    TextRuleRequest take;
    double audioSeconds = 0;
    bool longDictation = false;       // long dictation is in force
    bool retry = false;               // a kept recording tried again
    // The on-device model's fields, added before the text-rule fields (none: empty).
    platform::Json modelFields = platform::Json::object();
  };

  // Longer than this, a take is decoded as a long dictation even when long
  // dictation is not in force.
  static constexpr double longAudioSeconds = 30.5;

  static platform::Json build(const Facts& facts);
  // Seconds of audio in a readable file; 0 when it cannot be read.
  static double audioSeconds(const std::filesystem::path& file);
  static double deadline(double audioSeconds) { return std::max(60 + 0.5 * audioSeconds, 180.0); }
};

}  // namespace tavrin
