/*
 * Decides, from values the caller passes in, when a silent or stopped input calls for action, and
 * words the notices about it. No clock or device is read here, so a result depends only on the
 * arguments and the state left by earlier calls. DeadInputWatch gives one verdict per segment,
 * EngineWatch keeps a timer and a restart count, and SilentInputMemory a short history of takes.
 */
#include "capture/dead_input_watch.h"

#include <algorithm>

namespace tavrin {

std::string trimmedText(const std::string& text) {
  const char* blanks = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// The peak test comes first, so sound after a warning still reports recovered although the segment
// is settled. Once settled, silence is ignored until segmentRestarted.
DeadInputWatch::Action DeadInputWatch::check(double seconds, double wall, float peak, bool fallbackPossible) {
  if (peak >= floor) {
    settled = true;
    if (!warning) return Action::none;
    warning = false;
    return Action::recovered;
  }
  if (settled || !isDead(seconds, wall, peak)) return Action::none;
  settled = true;
  if (fallbackPossible && !fallbackUsed) {
    fallbackUsed = true;
    return Action::fallback;
  }
  warning = true;
  return Action::warn;
}

bool DeadInputWatch::isDead(double seconds, double wall, float peak) {
  // With a peak under 0.002, 0.5 s of audio after 3 s of wall time is dead, while 0.8 s is not
  // until it reaches 1.5 s.
  return peak < floor && (seconds >= window || (wall >= stalledWall && seconds < 0.75));
}

bool DeadInputWatch::fallbackAllowed(std::optional<std::uint32_t> current, std::optional<std::uint32_t> builtIn) {
  return builtIn.has_value() && (!current || *current != *builtIn);
}

std::string DeadInputWatch::deviceText(const std::optional<std::string>& name) {
  const std::string text = name ? trimmedText(*name) : "";
  return text.empty() ? "your microphone" : text;
}

std::string DeadInputWatch::warningNotice(const std::optional<std::string>& name) {
  return "No sound from " + deviceText(name);
}

std::string DeadInputWatch::endHeadline(const std::optional<std::string>& name) {
  return "Tavrin heard nothing from " + deviceText(name);
}

std::string DeadInputWatch::endNotice(const std::optional<std::string>& name) {
  return endHeadline(name) + ". " + endHint + ".";
}

EngineWatch::Action EngineWatch::check(bool recording, bool running, bool starting, double now) {
  if (!(recording && !running && !starting)) {
    stoppedSince.reset();
    return Action::none;
  }
  if (!stoppedSince) {
    stoppedSince = now;
    return Action::none;
  }
  if (now - *stoppedSince > grace) {
    stoppedSince.reset();
    // Counts 0, 1 and 2 allow a restart; 3 gives up. The timer was cleared above, so the next
    // verdict needs a fresh stop longer than grace.
    if (restarts > 2) return Action::giveUp;
    restarts += 1;
    return Action::restart;
  }
  return Action::none;
}

std::optional<std::string> SilentInputMemory::record(const std::string& device, bool dead) {
  takes.push_back({device, dead});
  if (takes.size() > window) takes.erase(takes.begin(), takes.end() - window);
  // The take is already stored by now, so good takes also push old dead ones out of the window.
  if (!dead || avoided) return std::nullopt;
  const auto count = std::count_if(takes.begin(), takes.end(),
                                   [&](const Take& t) { return t.dead && t.device == device; });
  if (count < 2) return std::nullopt;
  avoided = device;
  return device;
}

}  // namespace tavrin
