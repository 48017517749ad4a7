// Rendering a settings-sized view tree (about 300 views, 880 x 600 points)
// at 2x to a bitmap, and to PNG bytes.
// TAVRIN_UI_RENDER_PNG=<path> also writes the picture once, for looking at.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/image_view.h"
#include "platform/ui/png.h"
#include "platform/ui/render.h"
#include "ui_kit/buttons.h"
#include "ui_kit/glass.h"
#include "ui_kit/pill_chip.h"
#include "ui_kit/settings_box.h"
#include "ui_kit/settings_controls.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace {

using namespace tavrin;
using platform::Rect;
using platform::View;

// Builds a settings window from hand-set frames and times drawing it, so that rendering is
// measured apart from layout. settingsWindow makes a sidebar of nine buttons and a scroll view
// whose document holds twenty cards from settingsCard, and runs layout once before it returns the
// root. Both benchmarks then draw that unchanged tree again and again without a window; one stops
// at the bitmap and the other goes on to PNG bytes, so the gap between them is roughly the cost of
// encoding.
int countViews(View& root) {
  int n = 0;
  platform::forEachView(root, [&](View&) { ++n; });
  return n;
}

// The caller gives the frame, so the length of the text does not move or resize anything around
// it.
std::shared_ptr<View> label(const std::string& text, double size, const Rect& frame, bool secondary = false) {
  auto field = VantleUI::label(text, size, platform::FontWeight::regular,
                               secondary ? SettingsTheme::secondary() : SettingsTheme::text());
  field->setFrame(frame);
  return field;
}

// One settings card: a title, a hint and a row of controls.
std::shared_ptr<View> settingsCard(int index, double y) {
  auto card = std::make_shared<SettingsBox>(SettingsTheme::card(), SettingsTheme::border(), 14);
  // In the 640-point page this leaves 24 points on both sides: 24 + 592 + 24.
  card->setFrame(Rect(24, y, 592, 92));
  // Flipped, so y counts down from the card's top edge: the title at 14 stands above the hint at
  // 36.
  card->setFlipped(true);
  card->addSubview(label("Setting number " + std::to_string(index), 14, Rect(18, 14, 300, 18)));
  card->addSubview(label("A short hint that says what this switch changes.", 12, Rect(18, 36, 360, 16), true));
  auto toggle = std::make_shared<LimeSwitch>();
  toggle->setFrame(Rect(536, 16, 38, 22));
  // Alternates by card, so both looks of the switch are drawn.
  toggle->setState(index % 2 ? platform::ControlState::on : platform::ControlState::off);
  card->addSubview(toggle);
  auto button = std::make_shared<VantleButton>("Change…");
  button->setCompact(true);
  button->setFrame(Rect(18, 58, 90, 28));
  card->addSubview(button);
  auto chip = std::make_shared<PillChip>("On this Mac", std::string("lock"), SettingsTheme::chipFill(),
                                         SettingsTheme::chipText(), 11);
  // Turns the fixed frame into constraints, so the layout pass in settingsWindow keeps it instead
  // of sizing the chip by its content.
  chip->setTranslatesAutoresizingMaskIntoConstraints(true);
  chip->setFrame(Rect(120, 62, 96, 20));
  card->addSubview(chip);
  auto bar = std::make_shared<VantleProgressBar>(Rect(240, 72, 200, 8));
  // Spreads the fill over the cards within 0 to 99: card 3 gives 21, card 15 gives 105 % 100 = 5.
  bar->setValue(index * 7 % 100);
  card->addSubview(bar);
  auto link = std::make_shared<VantleLink>("Learn more");
  link->setFrame(Rect(456, 62, 100, 20));
  card->addSubview(link);
  auto glass = std::make_shared<GlassBox>(Rect(440, 12, 80, 30));
  glass->setFlipped(true);
  card->addSubview(glass);
  return card;
}

std::shared_ptr<View> settingsWindow() {
  auto root = std::make_shared<SettingsBox>(SettingsTheme::background());
  root->setFrame(Rect(0, 0, 880, 600));
  root->setFlipped(true);
  auto sidebar = std::make_shared<SettingsBox>(SettingsTheme::sidebar());
  sidebar->setFrame(Rect(0, 0, 220, 600));
  sidebar->setFlipped(true);
  root->addSubview(sidebar);
  const char* pages[][2] = {{"General", "gearshape"}, {"Modes", "square.stack.3d.up"}, {"Vocabulary", "book"},
                            {"Model", "cpu"},         {"Shortcut", "command"},          {"Text", "textformat"},
                            {"Advanced", "slider.horizontal.3"}, {"Privacy", "lock"},   {"About", "info.circle"}};
  double y = 60;
  for (const auto& page : pages) {
    auto nav = std::make_shared<SettingsNavButton>(page[0]);
    nav->setSymbol(page[1]);
    nav->setFrame(Rect(10, y, 200, 36));
    // Only the first button is on. Comparing doubles is exact here, as 60 and the steps of 40 are
    // whole numbers.
    nav->setState(y == 60 ? platform::ControlState::on : platform::ControlState::off);
    sidebar->addSubview(nav);
    y += 40;
  }
  // The scroll view takes what the 220-point sidebar leaves of the 880 points.
  auto scroll = std::make_shared<platform::ScrollView>(Rect(220, 0, 660, 600));
  auto clip = std::make_shared<SettingsClipView>();
  scroll->setContentView(clip);
  auto page = std::make_shared<View>(Rect(0, 0, 640, 2000));
  page->setFlipped(true);
  page->addSubview(label("General", 22, Rect(24, 20, 300, 28)));
  // The step of 104 is a card's height of 92 and a gap of 12: cards start at 64, 168, 272. The
  // viewport is 600 points high, so most cards lie outside it.
  for (int i = 0; i < 20; ++i) page->addSubview(settingsCard(i, 64 + i * 104));
  scroll->setDocumentView(page);
  root->addSubview(scroll);
  // Done here so the first timed drawing does not pay for layout.
  root->layoutSubtreeIfNeeded();
  return root;
}

void BM_RenderSettingsTreeToBitmap(benchmark::State& state) {
  auto root = settingsWindow();
  for (auto _ : state) {
    platform::Bitmap bitmap = platform::renderView(*root, 2);
    benchmark::DoNotOptimize(bitmap.surface());
  }
  state.counters["views"] = countViews(*root);
}
BENCHMARK(BM_RenderSettingsTreeToBitmap)->Unit(benchmark::kMillisecond);

void BM_RenderSettingsTreeToPNG(benchmark::State& state) {
  auto root = settingsWindow();
  // Outlives the loop because each picture is freed with its iteration; the counter reports the
  // last one.
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = platform::renderViewPNG(*root, 2);
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
  // Comes after the loop, so this extra encoding and the file write are not timed.
  if (const char* path = std::getenv("TAVRIN_UI_RENDER_PNG")) platform::writeViewPNG(*root, path, 2);
}
BENCHMARK(BM_RenderSettingsTreeToPNG)->Unit(benchmark::kMillisecond);

}  // namespace
