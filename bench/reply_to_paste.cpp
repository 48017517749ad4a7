// The application's own latency from the worker's reply line to the posted
// Command-V: parsing the line, the reply road, exact replacements and the
// delivery. The history save and the take folder's removal come after the
// keystroke; BM_ReplyLineThroughAfterWork times the whole road with them.
// Recognition is excluded, and the 0.05 s delivery delay runs on the manual
// clock, so only the work itself is timed.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>

#include "controller/take_fixture.h"
#include "platform/json.h"
#include "platform/keyboard/keyboard.h"

namespace {

// The test fixture, driven from a benchmark.
class ReplyToPaste : public tavrin::testing::TakeTest {
 public:
  void TestBody() override {}

  void prepare() {
    build();
    dictation().preferences.set("textRulesEnabled", true);
    dictation().preferences.set("historyEnabled", true);
    tavrin::testing::writeFile(home_ / "data/Text Preferences/replacements.json",
                               R"({"version": 1, "rules": [{"source": "tavrin", "target": "Tavrin"}]})");
  }

  std::string replyLine(const std::string& text) { return result(text).dump(); }

  void deliverLine(const std::string& line) {
    auto parsed = tavrin::platform::parseJsonObject(line);
    session_->workerMessage(*parsed);
    run(0.2);
  }

  std::size_t received() { return front_.text().size(); }
};

using Clock = std::chrono::steady_clock;

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Notes when the first Command-V of a take reaches the keyboard.
class CommandVWatch {
 public:
  CommandVWatch() {
    using tavrin::platform::EventType;
    token_ = tavrin::platform::Keyboard::shared().addGlobalMonitor(
        tavrin::platform::eventMaskFor(EventType::keyDown), [this](const tavrin::platform::KeyEvent& event) {
          if (seen_ || event.keyCode() != 9) return;
          seen_ = true;
          at_ = Clock::now();
          cpuAt_ = threadCpuSeconds();
        });
  }
  ~CommandVWatch() { tavrin::platform::Keyboard::shared().removeMonitor(token_); }
  CommandVWatch(const CommandVWatch&) = delete;
  CommandVWatch& operator=(const CommandVWatch&) = delete;

  void arm() { seen_ = false; }
  bool seen() const { return seen_; }
  Clock::time_point at() const { return at_; }
  double cpuAt() const { return cpuAt_; }

 private:
  tavrin::platform::MonitorToken token_ = 0;
  bool seen_ = false;
  Clock::time_point at_;
  double cpuAt_ = 0;
};

const char* const kWords = "please send the tavrin notes to the team before noon";

// Real time from the line to the keystroke; the counter "cpu_ms" is the main
// thread's CPU time over the same span, per take.
void BM_ReplyLineToCommandV(benchmark::State& state) {
  ReplyToPaste fixture;
  fixture.prepare();
  CommandVWatch watch;
  double cpu = 0;
  for (auto _ : state) {
    fixture.recordTake(0.5);
    const std::string line = fixture.replyLine(kWords);
    const std::size_t before = fixture.received();
    watch.arm();
    const double cpuStart = threadCpuSeconds();
    const auto start = Clock::now();
    fixture.deliverLine(line);
    if (!watch.seen() || fixture.received() <= before) {
      state.SkipWithError("nothing was typed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(watch.at() - start).count());
    cpu += watch.cpuAt() - cpuStart;
    fixture.run(2.0);  // let the pasteboard restore finish before the next take
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / double(state.iterations()));
}
BENCHMARK(BM_ReplyLineToCommandV)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same road up to the end of its after-work (history saved, folder gone).
void BM_ReplyLineThroughAfterWork(benchmark::State& state) {
  ReplyToPaste fixture;
  fixture.prepare();
  for (auto _ : state) {
    state.PauseTiming();
    fixture.recordTake(0.5);
    const std::string line = fixture.replyLine(kWords);
    const std::size_t before = fixture.received();
    state.ResumeTiming();
    fixture.deliverLine(line);
    state.PauseTiming();
    if (fixture.received() <= before) state.SkipWithError("nothing was typed");
    fixture.run(2.0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReplyLineThroughAfterWork)->Unit(benchmark::kMicrosecond);

}  // namespace
