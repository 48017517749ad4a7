// NoSpeechRetention: whether a take that came back without words keeps its
// recording (it was loud enough to hold speech the engine missed), and the
// voice-activity fields of such a reply for the log. Pure rules.
#pragma once

#include "foundation/diagnostics_log.h"
#include "platform/json.h"

namespace tavrin {

struct NoSpeechRetention {
  static constexpr float peakFloor = 0.03F;
  static bool keep(float peak, bool retry, bool clarify) { return !retry && !clarify && peak >= peakFloor; }
  static DiagnosticFields presenceFields(const platform::Json& reply);
};

}  // namespace tavrin
