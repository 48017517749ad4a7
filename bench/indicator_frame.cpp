// One frame of the floating indicator per state, as the 30 Hz tick makes it:
// the pill's size for its state and texts (design width, the text
// measurement included), then the drawing of the expanded pill at 2x.
#include <benchmark/benchmark.h>

#include <cmath>

#include "indicator/dictation_indicator_view.h"
#include "indicator/indicator_painters.h"
#include "indicator/indicator_size.h"
#include "platform/ui/graphics.h"
#include "platform/ui/render.h"

namespace {

using namespace tavrin;
using V = DictationIndicatorView;

struct Frame {
  V::State state;
  std::optional<std::string> label, timer, status;
  bool warning = false;
};

// Index 0 has no case of its own and reaches the recording state through the default, as would an
// index above 6. Only index 2 sets the warning flag, which selects the wider cap in the frame
// loop.
Frame frameFor(int index) {
  switch (index) {
    case 1: return {V::State::processing, {}, {}, "Tongue-twisting…"};
    case 2: return {V::State::notice, {}, {}, "Tavrin heard nothing from your microphone. Check the microphone.", true};
    case 3: return {V::State::ask, {}, {}, "Didn't get: kudai. Say it again"};
    case 4: return {V::State::success, {}, {}, {}};
    case 5: return {V::State::error, {}, {}, {}};
    case 6: return {V::State::result, {}, {}, {}};
    default: return {V::State::recording, "Prompt", "00:42", {}};
  }
}

void IndicatorFrame(benchmark::State& bench) {
  const Frame f = frameFor(static_cast<int>(bench.range(0)));
  // One scale serves all states, so their times differ by content and not by pill size.
  const double s = scale(IndicatorSize::expanded);
  V view(platform::Rect(0, 0, 96, 26));
  view.setState(f.state);
  view.setLabelText(f.label);
  view.setTimerText(f.timer);
  view.setStatusText(f.status);
  view.setNoticeWarning(f.warning);
  view.setResultKind(V::ResultKind::failed);
  view.setScale(s);
  view.setWaveform(sheetWaveform());
  view.setAppearance(platform::Appearance::darkAqua());
  double phase = 0;
  for (auto _ : bench) {
    const double cap = f.warning ? 620 : 360;
    // The cap is divided by the scale to compare it with the design width, and the smaller value
    // is scaled back up. With a scale of 2 and a cap of 360, a design width of 200 is held to 180
    // and gives 360, while 100 gives 200.
    double width = std::round(std::min(cap / s, V::designWidth(f.state, f.label, f.timer, f.status, f.warning)) * s);
    view.setFrame(platform::Rect(0, 0, width, std::round(26 * s)));
    // The phase moves on before each drawing, so successive frames are not identical; at 30 ticks
    // a second the step adds up to 5.4 per second.
    view.setPhase(phase += 0.18);
    // A new bitmap is made in each pass, so creating and releasing it is part of the measured
    // time.
    platform::Bitmap bitmap = platform::renderView(view, 2.0);
    benchmark::DoNotOptimize(bitmap.surface());
  }
  // The status text names the run, then the label: index 0 shows "Prompt", and 4 to 6, having
  // neither, show an empty label.
  bench.SetLabel(f.status.value_or(f.label.value_or("")));
}

BENCHMARK(IndicatorFrame)->DenseRange(0, 6)->ArgName("state")->Unit(benchmark::kMicrosecond);

}  // namespace
