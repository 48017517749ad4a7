/*
 * Copies the numbers in a reply's "speech_presence" object into log fields. Each value is checked
 * on its own, so a missing or malformed one costs only its own field, and a reply without the
 * object gives an empty list.
 */
#include "engine/no_speech_retention.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

namespace tavrin {

DiagnosticFields NoSpeechRetention::presenceFields(const platform::Json& reply) {
  DiagnosticFields fields;
  const auto* presence = platform::jsonMember(reply, "speech_presence");
  if (!presence || !presence->is_object()) return fields;
  const auto number = [&](const char* key) -> std::optional<double> {
    const auto* value = platform::jsonMember(*presence, key);
    if (!value || !value->is_number()) return std::nullopt;
    const double x = value->get<double>();
    if (!std::isfinite(x)) return std::nullopt;
    return x;
  };
  if (const auto x = number("max_probability")) fields.push_back({"vad_max", DiagnosticValue::d(*x)});
  const std::pair<const char*, const char*> counts[] = {{"vad_positive", "positive_frames"},
                                                        {"vad_evidence", "speech_evidence_frames"},
                                                        {"vad_tonal", "tonal_frames"},
                                                        {"vad_frames", "evaluated_frames"}};
  for (const auto& [field, key] : counts) {
    // The limit is 2^63, which itself does not fit while -2^63 does, hence >= on one side and < on
    // the other. Converting a double outside the range would be undefined behaviour.
    const auto x = number(key);
    // Outside the signed 64-bit range the count is left out.
    if (!x || *x >= 9.2233720368547758e18 || *x < -9.2233720368547758e18) continue;
    // Fractions are cut toward zero: 12.9 is logged as 12.
    fields.push_back({field, DiagnosticValue::i(static_cast<std::int64_t>(std::trunc(*x)))});
  }
  return fields;
}

}  // namespace tavrin
