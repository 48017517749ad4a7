// The learned corrections file ("corrections.json") read through the store
// every request uses, then one pair added.
// Holds: adding a pair keeps every entry that was listed (below the 500 cap)
// and lists the new pair; a file the store could not read is kept aside with
// its bytes; nothing is written outside the root.
#include <fuzzer/FuzzedDataProvider.h>

#include <set>
#include <string>

#include "foundation/diagnostics_log.h"
#include "foundation/errors.h"
#include "fuzz_root.h"
#include "platform/json.h"
#include "text/correction_learn.h"
#include "text/correction_store.h"

namespace {

using tavrin::fuzz::FuzzRoot;
using tavrin::fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tavrin::DiagnosticsLog log(FuzzRoot::shared().root() / "home" / "logs", false);
  auto& root = FuzzRoot::shared();
  const auto folder = root.area();
  FuzzedDataProvider input(data, size);
  const std::string text = input.ConsumeRandomLengthString(256);
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  const auto file = tavrin::correctionsURL(folder);
  std::filesystem::create_directories(file.parent_path());
  FuzzRoot::writeFile(file, bytes);

  tavrin::CorrectionStore store(file, &log);
  const auto before = store.list();
  (void)store.requestEntries();
  (void)store.entries(text);

  const double now = 2'000'000'000;
  std::optional<tavrin::CorrectionEntry> added;
  try {
    added = store.add("fuzzed wrong", "fuzzed right", now);
  } catch (const tavrin::DomainError& failure) {
    require(false, "a pair could not be added over a corrections file");
  }
  require(added.has_value(), "a plain pair was refused");
  const auto after = store.list();
  std::set<std::string> listed;
  for (const auto& entry : after) listed.insert(tavrin::CorrectionLearn::normPhrase(entry.wrong));
  require(listed.contains(tavrin::CorrectionLearn::normPhrase("fuzzed wrong")), "the added pair is not listed");
  if (before.size() < tavrin::CorrectionLearn::maxEntries) {
    for (const auto& entry : before) {
      require(listed.contains(tavrin::CorrectionLearn::normPhrase(entry.wrong)), "an entry was lost by an add");
    }
  }
  // Bytes the store could not understand are kept aside before the save.
  const auto parsed = tavrin::platform::parseJsonValue(bytes);
  const bool understood =
      parsed && (parsed->is_array() || tavrin::platform::jsonArray(*parsed, "entries") != nullptr);
  if (!understood) require(FuzzRoot::keptAside(folder, "corrections.json", bytes), "an unreadable corrections file was not kept aside");
  root.check();
  return 0;
}
