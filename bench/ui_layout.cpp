// Auto Layout of a settings-sized page: about 300 views in an 880 x 600
// window content (cards of rows with labels, wrapping notes, spacers,
// switches and pop-ups in nested stack views): a first layout, a layout
// again, a re-layout after one change, and with the bitmap drawn at 2x.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/layout_engine.h"
#include "platform/ui/popup_button.h"
#include "platform/ui/render.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"

namespace {

using namespace tavrin::platform;

// Builds one synthetic settings page in memory and times layout, drawing and size queries on it.
// makePage stacks headings and cards in a column and fills each card with rows from makeRow; the 8
// by 6 page used throughout has 48 rows. The page root owns the tree, so raw pointers taken into
// it hold for as long as the root does. No window or run loop takes part: each layout pass is
// asked for through layoutSubtreeIfNeeded, and the benchmarks differ in what they change or
// rebuild between passes.
std::shared_ptr<View> makeRow(int i) {
  auto title = TextField::labelWithString("Setting " + std::to_string(i));
  auto note = TextField::wrappingLabelWithString("Explains what this setting changes and when it is used.");
  // A low resistance lets the note give way horizontally, so it wraps in a narrow row instead of
  // forcing the row wider.
  note->setContentCompressionResistancePriority(250, Orientation::horizontal);
  auto texts = std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{title, note});
  texts->setOrientation(Orientation::vertical);
  texts->setAlignment(StackAlignment::leading);
  texts->setSpacing(2);
  auto spacer = std::make_shared<View>();
  // Hugging and resistance of 1 make the spacer the first view to stretch or shrink, which pushes
  // the control to the far end of the row.
  spacer->setContentHuggingPriority(1, Orientation::horizontal);
  spacer->setContentCompressionResistancePriority(1, Orientation::horizontal);
  std::shared_ptr<View> control;
  // Odd rows get a switch and even rows a pop-up, so a card of six rows holds three of each.
  if (i % 2) {
    control = std::make_shared<Switch>();
  } else {
    auto popup = std::make_shared<PopUpButton>();
    popup->addItems({"Top", "Bottom", "Where I put it"});
    control = popup;
  }
  return std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{texts, spacer, control});
}

std::shared_ptr<View> makePage(int cards, int rowsPerCard) {
  auto root = std::make_shared<View>(Rect(0, 0, 880, 600));
  root->setFlipped(true);
  auto column = std::make_shared<StackView>();
  // The column is placed by constraints; ones translated from its empty frame would conflict with
  // them.
  column->setTranslatesAutoresizingMaskIntoConstraints(false);
  column->setOrientation(Orientation::vertical);
  column->setAlignment(StackAlignment::leading);
  column->setSpacing(14);
  column->setEdgeInsets({22, 24, 24, 24});
  root->addSubview(column);
  // There is no bottom constraint: the column's height follows its content and may run past the
  // 600-point root instead of squeezing the cards.
  LayoutConstraint::activate({column->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
                              column->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
                              column->topAnchor().constraintEqualTo(root->topAnchor())});
  // Numbers the rows across all cards: with six rows per card, the second card starts at row 6.
  int n = 0;
  for (int c = 0; c < cards; ++c) {
    auto heading = TextField::labelWithString("Section " + std::to_string(c));
    column->addArrangedSubview(heading);
    auto rows = std::make_shared<StackView>();
    rows->setOrientation(Orientation::vertical);
    // Gives the rows of a card a common width, which leaves their spacers room to fill.
    rows->setAlignment(StackAlignment::width);
    rows->setSpacing(10);
    for (int r = 0; r < rowsPerCard; ++r) rows->addArrangedSubview(makeRow(n++));
    auto card = std::make_shared<View>();
    card->setTranslatesAutoresizingMaskIntoConstraints(false);
    rows->setTranslatesAutoresizingMaskIntoConstraints(false);
    card->addSubview(rows);
    // Trailing and bottom constants are negative because they run inward from the card's far
    // edges: 18 points of padding all round. With top and bottom both tied, the card takes its
    // height from its rows.
    LayoutConstraint::activate({rows->leadingAnchor().constraintEqualTo(card->leadingAnchor(), 18),
                                rows->trailingAnchor().constraintEqualTo(card->trailingAnchor(), -18),
                                rows->topAnchor().constraintEqualTo(card->topAnchor(), 18),
                                rows->bottomAnchor().constraintEqualTo(card->bottomAnchor(), -18)});
    column->addArrangedSubview(card);
    // 48 is the column's left and right insets of 24 each, so a card is 880 - 48 = 832 points
    // wide. Activated once the card is in the column, because a constraint needs both its views in
    // one tree.
    card->widthAnchor().constraintEqualTo(column->widthAnchor(), -48)->setActive(true);
  }
  return root;
}

// Walks the tree instead of computing a number, so the reported counter stays right when makePage
// changes.
int countViews(View& root) {
  int n = 0;
  forEachView(root, [&](View&) { ++n; });
  return n;
}

void BM_SettingsPageLayout(benchmark::State& state) {
  auto page = makePage(8, 6);
  for (auto _ : state) {
    // Marks the page dirty again; otherwise layoutSubtreeIfNeeded would have nothing to do after
    // the first pass.
    page->setNeedsLayout();
    page->layoutSubtreeIfNeeded();
    benchmark::DoNotOptimize(page->subviews().front()->frame());
  }
  state.counters["views"] = countViews(*page);
  // The engine keeps this count for its last layout, so it describes one pass, not a sum over the
  // iterations.
  state.counters["rounds"] = LayoutEngine::lastRoundCount();
}
BENCHMARK(BM_SettingsPageLayout)->Unit(benchmark::kMillisecond);

// The first layout of a page nobody laid out before: every constraint solved.
void BM_SettingsPageFirstLayout(benchmark::State& state) {
  for (auto _ : state) {
    // Building the page is kept out of the timing.
    state.PauseTiming();
    auto page = makePage(8, 6);
    state.ResumeTiming();
    page->layoutSubtreeIfNeeded();
    benchmark::DoNotOptimize(page->subviews().front()->frame());
    state.PauseTiming();
    // Freed by hand while the timer is paused; left to the end of the scope, the tree's
    // destruction would be timed.
    page.reset();
    state.ResumeTiming();
  }
  state.counters["rounds"] = LayoutEngine::lastRoundCount();
}
BENCHMARK(BM_SettingsPageFirstLayout)->Unit(benchmark::kMillisecond);

// One change on a laid-out page: a row's note gets longer or shorter (it
// wraps to another height), then the page is laid out again.
void BM_SettingsPageOneChangeRelayout(benchmark::State& state) {
  auto page = makePage(8, 6);
  // The first layout is done before the loop, so the iterations time re-layouts only.
  page->layoutSubtreeIfNeeded();
  TextField* note = nullptr;
  forEachView(*page, [&](View& v) {
    auto* field = dynamic_cast<TextField*>(&v);
    // Keeps the first wrapping field the walk meets.
    if (!note && field && field->isWrapping()) note = field;
  });
  const std::string shortNote = "Explains what this setting changes and when it is used.";
  const std::string longNote = shortNote + " It also says what happens to the text already written, and why.";
  bool longer = false;
  for (auto _ : state) {
    // Flips before use: the page was built with the short note, so the first pass sets the long
    // one and each pass is a real change.
    longer = !longer;
    note->setStringValue(longer ? longNote : shortNote);
    page->layoutSubtreeIfNeeded();
    benchmark::DoNotOptimize(page->subviews().front()->frame());
  }
  state.counters["rounds"] = LayoutEngine::lastRoundCount();
}
BENCHMARK(BM_SettingsPageOneChangeRelayout)->Unit(benchmark::kMillisecond);

// What the user waits for: the page laid out and drawn at 2x, first on a
// page nobody laid out before, then after one change.
void BM_SettingsPageFirstLayoutAndBitmap(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto page = makePage(8, 6);
    state.ResumeTiming();
    page->layoutSubtreeIfNeeded();
    // At 2x the 880 x 600 page becomes 1760 x 1200 pixels.
    Bitmap bitmap = renderView(*page, 2);
    benchmark::DoNotOptimize(bitmap.surface());
    state.PauseTiming();
    page.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SettingsPageFirstLayoutAndBitmap)->Unit(benchmark::kMillisecond);

void BM_SettingsPageOneChangeLayoutAndBitmap(benchmark::State& state) {
  auto page = makePage(8, 6);
  page->layoutSubtreeIfNeeded();
  TextField* title = nullptr;
  forEachView(*page, [&](View& v) {
    auto* field = dynamic_cast<TextField*>(&v);
    // This label does not wrap, so a new text alters its width, not its number of lines.
    if (!title && field && !field->isWrapping()) title = field;
  });
  bool longer = false;
  for (auto _ : state) {
    longer = !longer;
    title->setStringValue(longer ? "Section zero, with a longer title" : "Section 0");
    page->layoutSubtreeIfNeeded();
    Bitmap bitmap = renderView(*page, 2);
    benchmark::DoNotOptimize(bitmap.surface());
  }
}
BENCHMARK(BM_SettingsPageOneChangeLayoutAndBitmap)->Unit(benchmark::kMillisecond);

void BM_SettingsPageFittingSize(benchmark::State& state) {
  auto page = makePage(8, 6);
  // makePage gives the root a single subview, the column.
  View* column = page->subviews().front().get();
  for (auto _ : state) benchmark::DoNotOptimize(column->fittingSize());
}
BENCHMARK(BM_SettingsPageFittingSize)->Unit(benchmark::kMillisecond);

}  // namespace
