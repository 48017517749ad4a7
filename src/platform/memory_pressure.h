// The memory-pressure event source: watches the system's memory pressure and
// reports each change of level on a run loop (the main loop by default).
//
// The level comes from the machine's pressure-stall file
// (/proc/pressure/memory, read through its SystemFactsSource), else normal.
// Levels from the stall figures (share of the last 10 s in which tasks waited for
// memory): critical when all tasks stalled ("full avg10") at least 10 %, warning
// when some stalled ("some avg10") at least 10 %, normal otherwise.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/run_loop.h"
#include "platform/system_facts_source.h"

namespace tavrin::platform {

enum class MemoryPressureLevel { normal, warning, critical };

// "normal", "warning", "critical".
const char* memoryPressureLevelName(MemoryPressureLevel level);

// The level described by the text of a pressure-stall file; none when unreadable.
std::optional<MemoryPressureLevel> memoryPressureLevelFromPsi(std::string_view text);
// The machine's level now (its file, else normal).
MemoryPressureLevel currentMemoryPressureLevel(const SystemFactsSource& machine);

class MemoryPressureSource {
 public:
  using Handler = std::function<void(MemoryPressureLevel)>;

  // Checks the machine's level every `pollSeconds` on the loop's clock once resumed.
  MemoryPressureSource(std::shared_ptr<const SystemFactsSource> machine, RunLoop& loop, double pollSeconds = 5.0);
  ~MemoryPressureSource();
  MemoryPressureSource(const MemoryPressureSource&) = delete;
  MemoryPressureSource& operator=(const MemoryPressureSource&) = delete;

  // Called on the loop's thread with the new level each time it changes.
  void setEventHandler(Handler handler);
  // Starts watching; a level other than normal at that moment is reported too.
  void resume();
  void cancel();
  // The last level reported (normal before any report).
  MemoryPressureLevel level() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tavrin::platform
