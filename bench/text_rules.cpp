// Cost of the text rules on one result: 200 exact replacements and 500 learned
// corrections against a 2,000-character text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/json.h"
#include "support/temp_dir.h"
#include "text/correction_learn.h"
#include "text/correction_store.h"
#include "text/replacement_document.h"

namespace {

using namespace tavrin;

// Times replacing, correction lookup and learning from an edit, first each alone and then the
// first two together as one result needs them. The inputs are generated the same way on every run,
// and setup stays outside the timed loops. These sixteen words feed both the short sample and the
// 100 kB text, so changing the list changes what nearly every benchmark here measures.
const std::vector<std::string> kWords{"the", "cloud", "code", "team", "about", "docker", "file", "word",
                                      "நான்", "today", "ship", "it", "vemo", "release", "notes", "Cat."};

std::string sampleText() {
  std::string text;
  for (std::size_t i = 0; text.size() < 2000; ++i) {
    // Stepping by 7 through 16 words visits each one before any repeats, since the two numbers
    // share no factor. The first indexes are 3, 10, 1 and 8, so the text opens with "team ship
    // cloud".
    text += kWords[(i * 7 + 3) % kWords.size()];
    text += (i % 9 == 8) ? ". " : " ";
  }
  // The loop can overshoot by part of a word, and this cuts the text to exactly 2000. Sizes here
  // are bytes: the Tamil word alone takes 12.
  text.resize(2000);
  return text;
}

ReplacementDocument document200() {
  ReplacementDocument document;
  // These 196 rules and the four below make 200. The first turns "word0 x" into "W0"; the sample
  // text has no digits, so none of these sources occurs in it and they add searching without a
  // match.
  for (int i = 0; i < 196; ++i) document.rules.push_back({"word" + std::to_string(i) + " x", "W" + std::to_string(i)});
  document.rules.push_back({"cloud", "Claude"});
  document.rules.push_back({"docker file", "Dockerfile"});
  document.rules.push_back({"vemo", "Tavrin"});
  document.rules.push_back({"cat", "dog"});
  return document;
}

void writeCorrections(const std::filesystem::path& file) {
  platform::Json entries = platform::Json::array();
  // With the two entries after the loop this makes 500. Counts cycle from 0 to 4, so the file
  // mixes unused and used corrections: entry 7 has count 2 and both times at 1007.
  for (int i = 0; i < 498; ++i) {
    entries.push_back(platform::Json{{"wrong", "miss" + std::to_string(i) + " heard"},
                                     {"right", "Right" + std::to_string(i)},
                                     {"count", i % 5},
                                     {"added", 1000.0 + i},
                                     {"last_used", 1000.0 + i}});
  }
  entries.push_back(platform::Json{{"wrong", "team about"}, {"right", "Team About"}, {"count", 1}, {"added", 1.0}, {"last_used", 1.0}});
  entries.push_back(platform::Json{{"wrong", "ship it"}, {"right", "Ship It"}, {"count", 1}, {"added", 2.0}, {"last_used", 2.0}});
  tavrin::testing::writeFile(file, platform::dumpJson(platform::Json{{"version", 1}, {"entries", entries}}));
}

void BM_ApplyReplacements200(benchmark::State& state) {
  const ReplacementDocument document = document200();
  const std::string text = sampleText();
  for (auto _ : state) benchmark::DoNotOptimize(document.apply(text));
  state.SetLabel("200 rules, 2000 chars");
}
BENCHMARK(BM_ApplyReplacements200)->Unit(benchmark::kMicrosecond);

void BM_CorrectionRequestEntries500(benchmark::State& state) {
  // Declared before the store so that the folder outlives it.
  tavrin::testing::TempDir folder;
  const auto file = folder / "corrections.json";
  writeCorrections(file);
  CorrectionStore store(file);
  for (auto _ : state) benchmark::DoNotOptimize(store.requestEntries());
  state.SetLabel("500 stored, read + filter");
}
BENCHMARK(BM_CorrectionRequestEntries500)->Unit(benchmark::kMicrosecond);

void BM_CorrectionsFoundInText500(benchmark::State& state) {
  tavrin::testing::TempDir folder;
  const auto file = folder / "corrections.json";
  writeCorrections(file);
  CorrectionStore store(file);
  const std::string text = sampleText();
  for (auto _ : state) benchmark::DoNotOptimize(store.entries(text));
  state.SetLabel("500 stored, 2000 chars");
}
BENCHMARK(BM_CorrectionsFoundInText500)->Unit(benchmark::kMicrosecond);

// One result's whole text-rule work: request fields, replacements, uses counted.
void BM_ResultTextRules(benchmark::State& state) {
  tavrin::testing::TempDir folder;
  const auto file = folder / "corrections.json";
  writeCorrections(file);
  CorrectionStore store(file);
  const ReplacementDocument document = document200();
  const std::string text = sampleText();
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.requestEntries());
    benchmark::DoNotOptimize(document.apply(text));
    // Searches the original text, because the result of apply above is discarded.
    benchmark::DoNotOptimize(store.entries(text));
  }
}
BENCHMARK(BM_ResultTextRules)->Unit(benchmark::kMicrosecond);

void BM_LearnFromEdit(benchmark::State& state) {
  const std::string typed = sampleText();
  std::string edited = typed;
  // "Claude" is one letter longer than "cloud", so the search resumes 6 past the match, just after
  // the inserted word.
  for (std::size_t at = edited.find("cloud"); at != std::string::npos; at = edited.find("cloud", at + 6)) {
    edited.replace(at, 5, "Claude");
  }
  for (auto _ : state) benchmark::DoNotOptimize(CorrectionLearn::learn(typed, edited));
  state.SetLabel("2000 chars");
}
BENCHMARK(BM_LearnFromEdit)->Unit(benchmark::kMicrosecond);

// A long dictation corrected in many places: 100 kB of a few words repeated
// thousands of times, one word in forty replaced.
void BM_LearnFromEdit100kB(benchmark::State& state) {
  std::string typed;
  std::string edited;
  // A fixed seed gives the same pair of texts on every run.
  std::uint32_t seed = 14;
  for (std::size_t n = 0; typed.size() < 100'000; ++n) {
    // Unsigned arithmetic wraps at 32 bits by definition. The word is picked from the upper bits
    // because the lowest four repeat within 16 steps, which would make the text a short cycle.
    seed = seed * 1664525u + 1013904223u;
    const std::string& word = kWords[(seed >> 16) % kWords.size()];
    typed += word + ' ';
    // Only the edited text gets the change: word 39 becomes "Fixed4" and word 79 "Fixed2", while
    // typed keeps the original words.
    edited += (n % 40 == 39 ? "Fixed" + std::to_string(n % 7) : word) + ' ';
  }
  for (auto _ : state) benchmark::DoNotOptimize(CorrectionLearn::learn(typed, edited));
  state.SetLabel(std::to_string(typed.size() / 1000) + " kB");
}
BENCHMARK(BM_LearnFromEdit100kB)->Unit(benchmark::kMillisecond);

}  // namespace
