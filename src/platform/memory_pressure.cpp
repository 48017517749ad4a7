/*
 * Turns the kernel's pressure-stall text into one of three levels and reports each change on a run
 * loop. Once resumed, a repeating timer and one immediate check both end in State::check, which
 * reads the machine, compares with the last level and calls the handler. The loop callbacks hold
 * only weak pointers to State, so a pending one does nothing after the source is gone. The mutex
 * guards the handler, the timer and the flags; the machine, loop and interval are set once in the
 * constructor.
 */
#include "platform/memory_pressure.h"

#include <mutex>
#include <sstream>
#include <string>

namespace tavrin::platform {

struct MemoryPressureSource::State : std::enable_shared_from_this<State> {
  std::shared_ptr<const SystemFactsSource> machine;
  RunLoop* loop = nullptr;
  double pollSeconds = 5.0;
  std::mutex mutex;
  Handler handler;
  TimerHandle timer;
  bool resumed = false;
  bool cancelled = false;
  MemoryPressureLevel last = MemoryPressureLevel::normal;

  // Loop thread: reads the level and reports a change.
  void check() {
    // The file is read before the mutex is taken, so a slow read doesn't hold up callers of
    // level() or cancel().
    MemoryPressureLevel now = currentMemoryPressureLevel(*machine);
    Handler toCall;
    {
      std::lock_guard lock(mutex);
      if (!resumed || cancelled || now == last) return;
      last = now;
      toCall = handler;
    }
    // Runs on a copy with the mutex released, so the handler may itself call level(), cancel() or
    // setEventHandler() without deadlocking.
    if (toCall) toCall(now);
  }

  void checkSoon() {
    std::weak_ptr<State> weak = shared_from_this();
    loop->async([weak] {
      if (auto self = weak.lock()) self->check();
    });
  }
};

namespace {

// "some avg10=1.23 avg60=... total=..." -> 1.23 for the line starting with `kind`.
std::optional<double> avg10(std::string_view text, std::string_view kind) {
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first != kind) continue;
    std::string word;
    while (words >> word) {
      // Fields are found by prefix, so their order in the line doesn't matter; substr(6) skips
      // "avg10=", and std::stod throws when no number follows.
      if (word.rfind("avg10=", 0) != 0) continue;
      try {
        return std::stod(word.substr(6));
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

const char* memoryPressureLevelName(MemoryPressureLevel level) {
  switch (level) {
    case MemoryPressureLevel::warning: return "warning";
    case MemoryPressureLevel::critical: return "critical";
    case MemoryPressureLevel::normal: break;
  }
  return "normal";
}

std::optional<MemoryPressureLevel> memoryPressureLevelFromPsi(std::string_view text) {
  auto some = avg10(text, "some");
  // The "some" line is required and "full" is optional. With some 30 and full 12 the result is
  // critical; with some 10 and full 3 it is warning, as both limits are inclusive.
  if (!some) return std::nullopt;
  auto full = avg10(text, "full");
  if (full && *full >= 10.0) return MemoryPressureLevel::critical;
  if (*some >= 10.0) return MemoryPressureLevel::warning;
  return MemoryPressureLevel::normal;
}

MemoryPressureLevel currentMemoryPressureLevel(const SystemFactsSource& machine) {
  const auto text = machine.readFile("/proc/pressure/memory", 4096);
  if (!text) return MemoryPressureLevel::normal;
  return memoryPressureLevelFromPsi(*text).value_or(MemoryPressureLevel::normal);
}

MemoryPressureSource::MemoryPressureSource(std::shared_ptr<const SystemFactsSource> machine, RunLoop& loop,
                                           double pollSeconds)
    : state_(std::make_shared<State>()) {
  state_->machine = std::move(machine);
  state_->loop = &loop;
  // Zero, a negative number and NaN all fail the comparison and fall back to 5 seconds.
  state_->pollSeconds = pollSeconds > 0 ? pollSeconds : 5.0;
}

MemoryPressureSource::~MemoryPressureSource() { cancel(); }

void MemoryPressureSource::setEventHandler(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->handler = std::move(handler);
}

void MemoryPressureSource::resume() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->resumed || state_->cancelled) return;
    state_->resumed = true;
    std::weak_ptr<State> weak = state_;
    state_->timer = state_->loop->scheduleRepeating(state_->pollSeconds, [weak] {
      if (auto self = weak.lock()) self->check();
    });
  }
  state_->checkSoon();
}

void MemoryPressureSource::cancel() {
  TimerHandle timer;
  {
    std::lock_guard lock(state_->mutex);
    // Cancelling is final: resume() returns early once this is set, even if the source was never
    // resumed.
    state_->cancelled = true;
    state_->handler = nullptr;
    timer = state_->timer;
  }
  timer.invalidate();
}

MemoryPressureLevel MemoryPressureSource::level() const {
  std::lock_guard lock(state_->mutex);
  return state_->last;
}

}  // namespace tavrin::platform
