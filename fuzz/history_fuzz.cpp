// The local history file ("Local History/history.json") read and saved through
// the functions the result road and the retention run use.
// Holds: a decoded document written and read again is equal; a save keeps the
// entries a version-1 document had within its limits, never changes a
// document of another version, and keeps an unreadable file aside with its
// bytes; nothing is written outside the root.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>

#include "foundation/diagnostics_log.h"
#include "foundation/errors.h"
#include "fuzz_root.h"
#include "platform/unicode.h"
#include "text/local_history.h"

namespace {

using tavrin::LocalHistoryDocument;
using tavrin::fuzz::FuzzRoot;
using tavrin::fuzz::require;

std::optional<LocalHistoryDocument> decoded(const std::string& bytes) {
  try {
    return LocalHistoryDocument::decode(bytes);
  } catch (const tavrin::DomainError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tavrin::DiagnosticsLog log(FuzzRoot::shared().root() / "home" / "logs", false);
  auto& root = FuzzRoot::shared();
  const auto folder = root.area();
  FuzzedDataProvider input(data, size);
  const double now = input.ConsumeFloatingPointInRange<double>(0, 4e9);
  const std::string text = input.ConsumeRandomLengthString(256);
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  const auto document = decoded(bytes);
  if (document) {
    const auto again = decoded(document->encode());
    require(again && again->version == document->version && again->entries == document->entries,
            "a history document read back different");
  }
  (void)LocalHistoryDocument::date(text);

  const auto file = tavrin::historyURL(folder);
  std::filesystem::create_directories(file.parent_path());
  FuzzRoot::writeFile(file, bytes);
  const auto failure = tavrin::saveLocalHistory(file, text, text, "en", now, log);
  const std::string stored = FuzzRoot::readFile(file);
  if (document && document->version != 1) {
    require(failure.has_value() && stored == bytes, "a history of another version was changed");
  } else if (document) {
    require(!failure.has_value(), "a readable history could not be saved");
    LocalHistoryDocument expected = *document;
    expected.prune(now);
    const auto saved = decoded(stored);
    require(saved.has_value() && !saved->entries.empty(), "a saved history cannot be read");
    require(saved->entries.back().rawText == tavrin::platform::scalarPrefix(text, LocalHistoryDocument::maxScalars),
            "the new entry is not the last");
    // What was kept is the newest part of what the retention rules allow, in order.
    const std::size_t kept = saved->entries.size() - 1;
    require(kept <= expected.entries.size(), "a save added entries");
    require(std::equal(saved->entries.begin(), saved->entries.end() - 1, expected.entries.end() - kept),
            "a save dropped or changed an entry it kept");
  } else if (bytes.size() <= LocalHistoryDocument::maxBytes) {
    require(!failure.has_value(), "a save over an unreadable history failed");
    require(FuzzRoot::keptAside(file.parent_path(), "history.json", bytes), "an unreadable history was not kept aside");
  }
  root.check();
  return 0;
}
