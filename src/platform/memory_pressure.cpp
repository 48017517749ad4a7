#include "platform/memory_pressure.h"

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

namespace tavrin::platform {

struct MemoryPressureSource::State : std::enable_shared_from_this<State> {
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
    MemoryPressureLevel now = currentMemoryPressureLevel();
    Handler toCall;
    {
      std::lock_guard lock(mutex);
      if (!resumed || cancelled || now == last) return;
      last = now;
      toCall = handler;
    }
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

struct PressureSettings {
  std::mutex mutex;
  std::optional<MemoryPressureLevel> simulated;
  std::optional<std::filesystem::path> file;
  std::set<std::shared_ptr<MemoryPressureSource::State>> live;
};

PressureSettings& pressureSettings() {
  static PressureSettings* s = new PressureSettings();  // outlives sources destroyed at exit
  return *s;
}

void notifyLive() {
  std::set<std::shared_ptr<MemoryPressureSource::State>> live;
  {
    std::lock_guard lock(pressureSettings().mutex);
    live = pressureSettings().live;
  }
  for (const auto& state : live) state->checkSoon();
}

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
  if (!some) return std::nullopt;
  auto full = avg10(text, "full");
  if (full && *full >= 10.0) return MemoryPressureLevel::critical;
  if (*some >= 10.0) return MemoryPressureLevel::warning;
  return MemoryPressureLevel::normal;
}

MemoryPressureLevel currentMemoryPressureLevel() {
  std::filesystem::path path = "/proc/pressure/memory";
  {
    std::lock_guard lock(pressureSettings().mutex);
    if (pressureSettings().simulated) return *pressureSettings().simulated;
    if (pressureSettings().file) path = *pressureSettings().file;
  }
  std::ifstream in(path);
  if (!in) return MemoryPressureLevel::normal;
  std::stringstream text;
  text << in.rdbuf();
  return memoryPressureLevelFromPsi(text.str()).value_or(MemoryPressureLevel::normal);
}

void setSimulatedMemoryPressure(std::optional<MemoryPressureLevel> level) {
  {
    std::lock_guard lock(pressureSettings().mutex);
    pressureSettings().simulated = level;
  }
  notifyLive();
}

void setMemoryPressureFile(std::optional<std::filesystem::path> path) {
  {
    std::lock_guard lock(pressureSettings().mutex);
    pressureSettings().file = std::move(path);
  }
  notifyLive();
}

MemoryPressureSource::MemoryPressureSource(RunLoop& loop, double pollSeconds)
    : state_(std::make_shared<State>()) {
  state_->loop = &loop;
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
  {
    std::lock_guard lock(pressureSettings().mutex);
    pressureSettings().live.insert(state_);
  }
  state_->checkSoon();
}

void MemoryPressureSource::cancel() {
  TimerHandle timer;
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    state_->handler = nullptr;
    timer = state_->timer;
  }
  timer.invalidate();
  std::lock_guard lock(pressureSettings().mutex);
  pressureSettings().live.erase(state_);
}

MemoryPressureLevel MemoryPressureSource::level() const {
  std::lock_guard lock(state_->mutex);
  return state_->last;
}

}  // namespace tavrin::platform
