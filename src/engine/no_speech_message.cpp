/*
 * Picks the status for a loud take without speech, naming the microphone when its trimmed name is
 * not empty.
 */
#include "engine/no_speech_message.h"

#include "platform/unicode.h"

namespace tavrin {

std::optional<NoSpeechMessage::Text> NoSpeechMessage::choose(std::optional<bool> speechDetected, float peak,
                                                             const std::optional<std::string>& device) {
  // An unset speechDetected also differs from false, so an unknown verdict gives no message.
  if (speechDetected != false || peak < loudPeak) return std::nullopt;
  const std::string name = platform::trimWhitespaceAndNewlines(device.value_or(""));
  return Text{"Heard sound, but no words", name.empty() ? "Check your microphone" : "Check the microphone: " + name};
}

}  // namespace tavrin
