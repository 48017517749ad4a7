// The window server on a private Xvfb. SwitchClickToPixels: a person's click
// (XTest press and release) on a switch, through the X event, the view tree
// and the partial redraw, until the new pixels are on the X server (µs per
// click). IndicatorLevelMeter: one 30 Hz frame of the recording indicator's
// level meter (new levels, the pill redrawn, pixels sent); its counter is the
// CPU this process spends per second of recording (the X server's own work
// not counted).
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>
#include <poll.h>

#include <cmath>
#include <ctime>

#include "indicator/dictation_indicator_panel.h"
#include "indicator/dictation_indicator_view.h"
#include "indicator/indicator_painters.h"
#include "platform/run_loop.h"
#include "platform/ui/button.h"
#include "platform/x11/x_window_server.h"
#include "platform_x11/xvfb_server.h"

namespace {

using namespace tavrin;
using namespace tavrin::platform;

struct Desk {
  tavrin::testing::XvfbServer xvfb{"1024x768x24"};
  RunLoop loop;
  MainRunLoopOverride override_{loop};
  std::unique_ptr<x11::XDisplay> person;
  std::unique_ptr<x11::XWindowServer> server;

  bool start() {
    if (xvfb.display().empty()) return false;
    auto p = x11::XDisplay::open(xvfb.display());
    auto s = x11::XWindowServer::start(xvfb.display());
    if (!p || !s) return false;
    person = std::move(*p);
    server = std::move(*s);
    return true;
  }

  // Reads and handles the server's events until `done`, painting as it goes.
  template <class Done>
  void serveUntil(Done done) {
    for (int turns = 0; turns < 10000 && !done(); ++turns) {
      pollfd entry{server->display().fd(), POLLIN, 0};
      ::poll(&entry, 1, 5);
      server->pump();
    }
  }

  void showUntilMapped(platform::Window& window) {
    window.orderFront();
    serveUntil([&] { return server->hostFor(window) && server->hostFor(window)->isMapped(); });
    server->pump();
  }
};

void SwitchClickToPixels(benchmark::State& state) {
  Desk desk;
  if (!desk.start()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  platform::Window window(Rect(100, 300, 200, 100), WindowStyle::titled);
  auto control = std::make_shared<Switch>();
  control->setFrame(Rect(80, 30, 38, 22));
  window.contentView()->addSubview(control);
  desk.showUntilMapped(window);
  Point at = desk.server->layout().toRoot(Point{100 + 99, 300 + 41});
  Display* d = desk.person->get();
  XTestFakeMotionEvent(d, -1, int(at.x), int(at.y), CurrentTime);
  XSync(d, False);
  for (auto _ : state) {
    const ControlState before = control->state();
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    bool painted = false;
    desk.serveUntil([&] {
      if (control->state() == before) return false;
      painted = painted || desk.server->paint() > 0;
      return painted || !control->needsDisplay();
    });
    // The drawing requests have reached the X server.
    XSync(desk.server->display().get(), False);
  }
}
BENCHMARK(SwitchClickToPixels)->Unit(benchmark::kMicrosecond)->UseRealTime();

void IndicatorLevelMeter(benchmark::State& state) {
  Desk desk;
  if (!desk.start()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  using V = DictationIndicatorView;
  auto view = std::make_shared<V>(Rect(0, 0, 96, 26));
  view->setState(V::State::recording);
  view->setTimerText(std::string("00:42"));
  view->setAppearance(Appearance::darkAqua());
  DictationIndicatorPanel panel(Rect(400, 60, 96, 26), WindowStyle::nonactivatingPanel);
  panel.setLevel(WindowLevel::statusBar);
  panel.isOpaque = false;
  panel.backgroundColor = Color::clear();
  panel.setContentView(view);
  desk.showUntilMapped(panel);
  auto levels = sheetWaveform();
  std::size_t frame = 0;
  const std::clock_t start = std::clock();
  for (auto _ : state) {
    // New levels each frame, as the microphone's meter gives them.
    for (std::size_t i = 0; i < levels.size(); ++i) {
      levels[i] = float(0.5 + 0.45 * std::sin(double(frame + i) * 0.7));
    }
    ++frame;
    view->setWaveform(levels);
    view->setNeedsDisplay();
    desk.server->pump();
    XSync(desk.server->display().get(), False);
  }
  const double cpuSeconds = double(std::clock() - start) / CLOCKS_PER_SEC;
  const double perFrame = cpuSeconds / double(std::max<std::size_t>(frame, 1));
  state.counters["cpu_ms_per_s_at_30Hz"] = perFrame * 30 * 1000;
}
BENCHMARK(IndicatorLevelMeter)->Unit(benchmark::kMicrosecond);

}  // namespace
