// The application's own latency from the worker's reply line to the posted
// Command-V: parsing the line, the reply road, exact replacements, the history
// save and the delivery. Recognition is excluded, and the 0.05 s delivery delay
// runs on the manual clock, so only the work itself is timed.
#include <benchmark/benchmark.h>

#include "controller/take_fixture.h"
#include "platform/json.h"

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

void BM_ReplyLineToCommandV(benchmark::State& state) {
  ReplyToPaste fixture;
  fixture.prepare();
  const std::string words = "please send the tavrin notes to the team before noon";
  std::size_t before = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fixture.recordTake(0.5);
    const std::string line = fixture.replyLine(words);
    before = fixture.received();
    state.ResumeTiming();
    fixture.deliverLine(line);
    state.PauseTiming();
    if (fixture.received() <= before) state.SkipWithError("nothing was typed");
    fixture.run(2.0);  // let the pasteboard restore finish before the next take
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReplyLineToCommandV)->Unit(benchmark::kMicrosecond);

}  // namespace
