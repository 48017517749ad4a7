// The application's own latency from a final text to the posted Command-V:
// the delivery step (pasteboard snapshot, smart space, pasteboard write,
// focus inspection, the keystroke through the keyboard layer into the
// stand-in front application, the log line and the status refresh). The
// designed 0.05 s delay is skipped with a manual clock; recognition is not
// part of it. The pieces are measured on their own as well.
#include <benchmark/benchmark.h>

#include <memory>

#include "controller/dictation.h"
#include "controller/paste_confirmation.h"
#include "controller/text_delivery.h"
#include "platform/desktop/accessibility_element.h"
#include "platform/desktop/pasteboard.h"
#include "platform/desktop/stand_in_desktop.h"
#include "platform/desktop/synthetic_events.h"
#include "platform/keyboard/keyboard.h"
#include "platform/run_loop.h"
#include "support/temp_dir.h"

namespace {

using namespace tavrin;

// A controller on a private home with the editor frontmost and the user's
// rich text (and an image) on the pasteboard.
struct DeliveryBench {
  DeliveryBench() : loopOverride(loop), log(home.path() / "logs") {
    Dictation::Options options;
    options.arguments = std::vector<std::string>{"tavrin"};
    options.paths = DictationPaths({}, home.path().string(), std::nullopt, std::nullopt);
    options.log = &log;
    options.clock = &clock;
    options.preferences = platform::Preferences("com.bench.tavrin", home.path() / "prefs");
    options.bundleInfo = platform::Json{{"CFBundleIdentifier", "com.bench.tavrin"}};
    dictation = std::make_unique<Dictation>(std::move(options));
    confirmation = std::make_unique<PasteConfirmation>(*dictation);
    delivery = std::make_unique<TextDelivery>(*dictation, *confirmation);

    auto& desktop = platform::StandInDesktop::shared();
    desktop.install();
    platform::Keyboard::shared().setAppActive(false);
    desktop.bringToFront(editor);
    delivery->prepare(editor.running(), TextDelivery::Practice::none);
    fillUserPasteboard();
  }

  ~DeliveryBench() {
    delivery.reset();
    confirmation.reset();
    dictation.reset();
    platform::StandInDesktop::shared().reset();
    platform::SyntheticEvents::reset();
  }

  static void fillUserPasteboard(std::size_t imageBytes = 256 * 1024) {
    auto& board = platform::Pasteboard::general();
    board.clearContents();
    platform::PasteboardItem text;
    text.setDataForType("{\\rtf1 some formatted words}", "public.rtf");
    text.setDataForType("some formatted words", platform::kPasteboardTypeString);
    board.writeObjects({text});
    if (imageBytes == 0) return;
    platform::PasteboardItem image;
    image.setDataForType(std::string(imageBytes, 'p'), "public.png");
    board.writeObjects({image});
  }

  // Keeps the editor's buffer and the event record from growing without end.
  void trim() {
    if (editor.text().size() > 4096) editor.setText("");
    if (platform::SyntheticEvents::posted().size() > 256) platform::SyntheticEvents::reset();
  }

  testing::TempDir home;
  platform::ManualClock clock;
  platform::RunLoop loop{&clock};
  platform::MainRunLoopOverride loopOverride;
  DiagnosticsLog log;
  platform::StandInApplication editor{701, "com.bench.editor", "Editor"};
  std::unique_ptr<Dictation> dictation;
  std::unique_ptr<PasteConfirmation> confirmation;
  std::unique_ptr<TextDelivery> delivery;
};

const std::string kText = "Let's meet at the station at nine tomorrow.";

// paste() and the delivery step it schedules, without the designed delay.
// The argument is the size of an image on the user's pasteboard (0: text only).
void BM_FinalTextToCommandV(benchmark::State& state) {
  DeliveryBench bench;
  const auto imageBytes = static_cast<std::size_t>(state.range(0));
  DeliveryBench::fillUserPasteboard(imageBytes);
  for (auto _ : state) {
    bench.delivery->paste(kText);
    bench.clock.advance(TextDelivery::deliveryDelay);
    bench.loop.drain();
    // Each paste's restore would put the user's items back; keep them there.
    state.PauseTiming();
    bench.trim();
    DeliveryBench::fillUserPasteboard(imageBytes);
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(bench.editor.pasteCount());
}
BENCHMARK(BM_FinalTextToCommandV)->Arg(0)->Arg(256 * 1024)->Unit(benchmark::kMicrosecond);

// Only the focus inspection before the keystroke.
void BM_PasteConfidence(benchmark::State& state) {
  DeliveryBench bench;
  for (auto _ : state) benchmark::DoNotOptimize(bench.confirmation->pasteConfidence());
}
BENCHMARK(BM_PasteConfidence)->Unit(benchmark::kMicrosecond);

// Only the pasteboard snapshot (a rich text item and a 256 KiB image).
void BM_SavePasteboard(benchmark::State& state) {
  DeliveryBench bench;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench.confirmation->itemsToSave(platform::Pasteboard::general()));
  }
}
BENCHMARK(BM_SavePasteboard)->Unit(benchmark::kMicrosecond);

// Only the keystroke: key-down and key-up through the keyboard layer into the editor.
void BM_PostCommandV(benchmark::State& state) {
  DeliveryBench bench;
  auto& board = platform::Pasteboard::general();
  board.clearContents();
  board.setString(kText);
  for (auto _ : state) {
    auto down = platform::SyntheticEvents::createKeyboardEvent(std::nullopt, TextDelivery::vKeyCode, true);
    auto up = platform::SyntheticEvents::createKeyboardEvent(std::nullopt, TextDelivery::vKeyCode, false);
    platform::SyntheticEvents::setFlags(*down, platform::ModifierFlag::command);
    platform::SyntheticEvents::setFlags(*up, platform::ModifierFlag::command);
    platform::SyntheticEvents::post(platform::EventTapLocation::hid, *down);
    platform::SyntheticEvents::post(platform::EventTapLocation::hid, *up);
    state.PauseTiming();
    bench.trim();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PostCommandV)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The status refresh that follows every paste (status item, menu, indicator).
void BM_StatusRefreshAfterPaste(benchmark::State& state) {
  DeliveryBench bench;
  for (auto _ : state) bench.dictation->refresh("Typed", bench.dictation->readyHint(), StatusTone::ready);
}
BENCHMARK(BM_StatusRefreshAfterPaste)->Unit(benchmark::kMicrosecond);

}  // namespace
