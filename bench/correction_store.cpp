// The correction store's cost per operation as it fills: one add into a file
// that already holds N entries (each add reads, compares every entry's key and
// writes the file), and a key lookup with the entries' keys known.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/json.h"
#include "support/temp_dir.h"
#include "text/correction_store.h"
#include "text/phrase_keys.h"

namespace {

void BM_AddIntoAFullerStore(benchmark::State& state) {
  tavrin::testing::TempDir folder;
  tavrin::CorrectionStore store(folder / "corrections.json");
  const int held = static_cast<int>(state.range(0));
  for (int i = 0; i < held; ++i) store.add("held phrase " + std::to_string(i), "Held", double(i));
  int next = 0;
  for (auto _ : state) {
    // Replaces one entry again and again, so the file keeps its size.
    benchmark::DoNotOptimize(store.add("held phrase " + std::to_string(next++ % held), "Held Again", 1e6));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddIntoAFullerStore)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_KnownPhraseKey(benchmark::State& state) {
  const tavrin::PhraseKeys keys(16);
  const std::string phrase = "  Cloud, CODE café ";
  for (auto _ : state) benchmark::DoNotOptimize(keys.keyOf(phrase));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KnownPhraseKey);

}  // namespace
