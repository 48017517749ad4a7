/*
 * Decides from its arguments alone whether a take keeps its input, restarts on another or has
 * switched too often, and gives the notice text and the log word for the outcome.
 */
#include "capture/capture_restart.h"

#include "capture/dead_input_watch.h"

namespace tavrin {

InputSwitchPolicy::Decision InputSwitchPolicy::decide(const InputResolution& target,
                                                      std::optional<std::uint32_t> capturedID,
                                                      const std::string& capturedUID, bool running,
                                                      const std::optional<std::string>& startingUID,
                                                      int switches) {
  if (startingUID && *startingUID == target.uid) return Decision::keep;
  // IDs are compared only when both are known, otherwise the UIDs.
  const bool same = (!capturedID || !target.deviceID) ? capturedUID == target.uid
                                                      : *capturedID == *target.deviceID;
  // A start still under way at this point is aimed at another UID, so a match with the captured
  // input is not enough.
  if (same && running && !startingUID) return Decision::keep;
  // A count of 7 still restarts; 8 is refused.
  return switches > maxSwitches - 1 ? Decision::tooMany : Decision::restart;
}

std::optional<std::string> InputSwitchPolicy::notice(bool startedOnDeadInput,
                                                     const std::optional<std::string>& name) {
  if (!startedOnDeadInput) return std::nullopt;
  return DeadInputWatch::warningNotice(name);
}

std::string InputSwitchPolicy::actionName(Decision decision) {
  switch (decision) {
    case Decision::keep: return "keep";
    case Decision::restart: return "switch";
    case Decision::tooMany: return "limit";
  }
  return "keep";
}

}  // namespace tavrin
