// Reading the update feed and judging a reply: `UpdateFeed::parse` and
// `UpdateCheck::outcome` on the full fixture feed and on a feed of 64 KiB
// (the largest accepted; mostly a long note to clean and cut).
#include <benchmark/benchmark.h>

#include "platform/json.h"
#include "update/update_check.h"
#include "update/update_feed.h"

namespace {

using tavrin::UpdateCheck::outcome;
using tavrin::UpdateFeed;
using tavrin::platform::Json;

// Builds two feed documents and times parsing them and judging the reply that carries them.
// fullFeed gives the small one, feedOf stretches its note to reach a wanted size, and document
// builds both once and hands out references, so building stays out of the timing. Each benchmark
// first checks that its feed is accepted, or is newer, since a refusal would time a different
// path.
std::string site(const char* path) { return "https://" + std::string(UpdateFeed::siteDomain()) + path; }

Json fullFeed() {
  return Json{{"version", "0.1.0-beta.14"},
              {"notes", "  New Year update.\nFaster  start. "},
              {"page", site("/products/tavrin")},
              {"mac", {{"url", site("/tavrin/Tavrin-0.1.0-beta.14.dmg")}, {"sha256", std::string(64, 'A')}}},
              {"windows", {{"url", site("/tavrin/Tavrin-Setup-0.1.0-beta.14.exe")}, {"sha256", std::string(64, 'b')}}}};
}

// bytes must exceed the size of the dumped base feed: the sizes are unsigned, and bytes - base
// would wrap around.
std::string feedOf(std::size_t bytes) {
  Json feed = fullFeed();
  const std::size_t base = tavrin::platform::dumpJson(feed).size();
  std::string note;
  const std::string words = "Faster start, fewer\tstalls and a new\nsettings page. ";
  while (note.size() + words.size() < bytes - base) note += words;
  note.append(bytes - base - note.size(), 'x');
  // Escapes ("\\t", "\\n") grow the written text: trim the note until it fits exactly.
  while (true) {
    feed["notes"] = note;
    const std::string text = tavrin::platform::dumpJson(feed);
    // Each character cut removes at least one byte, so if the text is 900 bytes over, cutting 900
    // characters makes it fit on the next pass. Cutting an escaped character removes two bytes and
    // can leave the text short; trailing spaces, which JSON allows, fill it up.
    if (text.size() <= bytes) return text + std::string(bytes - text.size(), ' ');
    note.resize(note.size() - (text.size() - bytes));
  }
}

const std::string& document(int which) {
  static const std::string full = tavrin::platform::dumpJson(fullFeed());
  static const std::string large = feedOf(UpdateFeed::maxBytes);
  // Any number but 0 selects the large feed.
  return which == 0 ? full : large;
}

// Call it after the loop: the bytes processed are the finished iterations times the document's
// size.
void label(benchmark::State& state) {
  const std::string& doc = document(static_cast<int>(state.range(0)));
  state.SetLabel(state.range(0) == 0 ? "full fixture feed" : "64 KiB feed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_UpdateFeedParse(benchmark::State& state) {
  const std::string& doc = document(static_cast<int>(state.range(0)));
  if (!UpdateFeed::parse(doc)) state.SkipWithError("fixture feed refused");
  for (auto _ : state) benchmark::DoNotOptimize(UpdateFeed::parse(doc));
  label(state);
}
BENCHMARK(BM_UpdateFeedParse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_UpdateCheckOutcome(benchmark::State& state) {
  const std::optional<std::string> doc = document(static_cast<int>(state.range(0)));
  const std::optional<tavrin::platform::HttpResponse> response =
      tavrin::platform::HttpResponse{200, tavrin::platform::Url::parse(tavrin::UpdateCheck::feedURL())};
  // The installed version is one beta behind the feed's beta.14, so the outcome has to be Newer.
  if (!std::holds_alternative<tavrin::UpdateCheck::Newer>(outcome("0.1.0-beta.13", doc, response, "mac"))) {
    state.SkipWithError("fixture feed is not newer");
  }
  for (auto _ : state) benchmark::DoNotOptimize(outcome("0.1.0-beta.13", doc, response, "mac"));
  label(state);
}
BENCHMARK(BM_UpdateCheckOutcome)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
