// The rules of the watches that run every 0.25 s during a take:
// DeadInputWatch (a segment that stays silent, or stalls, is dead once; the
// first dead segment falls back to another input, later ones warn),
// EngineWatch (a capture unit stopped for over a second is restarted, at most
// three times a take) and SilentInputMemory (a device dead in two of the last
// five takes is avoided until the user picks a microphone). Pure values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct DeadInputWatch {
  enum class Action { none, fallback, warn, recovered };
  static constexpr float floor = 0.002f;
  static constexpr double window = 1.5;
  static constexpr double stalledWall = 3;
  static constexpr double endSeconds = 6;
  static constexpr const char* endHint = "Check the microphone";

  bool fallbackUsed = false;
  bool warning = false;
  bool settled = false;

  Action check(double seconds, double wall, float peak, bool fallbackPossible);
  void segmentRestarted() { settled = false; }
  void fallbackFailed() { warning = true; }
  static bool isDead(double seconds, double wall, float peak);
  bool needsDecision(double seconds, double wall, float peak) const {
    return !settled && isDead(seconds, wall, peak);
  }
  static bool fallbackAllowed(std::optional<std::uint32_t> current, std::optional<std::uint32_t> builtIn);
  static bool deadTake(float peak) { return peak < floor; }
  static std::string deviceText(const std::optional<std::string>& name);
  static std::string warningNotice(const std::optional<std::string>& name);
  static std::string endHeadline(const std::optional<std::string>& name);
  static std::string endNotice(const std::optional<std::string>& name);
  bool operator==(const DeadInputWatch&) const = default;
};

struct EngineWatch {
  enum class Action { none, restart, giveUp };
  static constexpr double grace = 1.0;
  std::optional<double> stoppedSince;
  int restarts = 0;
  Action check(bool recording, bool running, bool starting, double now);
  bool operator==(const EngineWatch&) const = default;
};

struct SilentInputMemory {
  static constexpr std::size_t window = 5;
  struct Take {
    std::string device;
    bool dead = false;
    bool operator==(const Take&) const = default;
  };
  std::vector<Take> takes;
  std::optional<std::string> avoided;

  std::optional<std::string> record(const std::string& device, bool dead);
  bool avoids(const std::optional<std::string>& name) const {
    return name && avoided && *name == *avoided;
  }
  void clear() {
    takes.clear();
    avoided.reset();
  }
  bool operator==(const SilentInputMemory&) const = default;
};

// Surrounding white space and line breaks removed.
std::string trimmedText(const std::string& text);

}  // namespace tavrin
