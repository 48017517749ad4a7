// The user's replacements: the stored document ("Text Preferences/
// replacements.json", also the vocabulary names) read through the store the
// result road uses, and the editor's "source<Tab>target" text. The first byte
// picks the form, then a text to apply the rules to, then the document.
// Holds: a document read, written and read again is equal; rules the editor
// accepted are saved and load back equal; applying never throws for a valid
// document; nothing is written outside the root.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "foundation/diagnostics_log.h"
#include "foundation/errors.h"
#include "fuzz_root.h"
#include "text/replacement_document.h"
#include "text/vocabulary_store.h"

namespace {

using tavrin::ReplacementDocument;
using tavrin::fuzz::require;

std::optional<ReplacementDocument> attempt(const auto& read) {
  try {
    return read();
  } catch (const tavrin::DomainError&) {
    return std::nullopt;
  }
}

void roundTrip(const ReplacementDocument& document) {
  const auto again = ReplacementDocument::decode(document.encode());
  require(again.version == document.version && again.rules == document.rules, "a document read back different");
}

void applyValid(const ReplacementDocument& document, const std::string& text) {
  bool valid = true;
  try {
    document.validate();
  } catch (const tavrin::DomainError&) {
    valid = false;
  }
  if (!valid) return;
  (void)document.apply(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavrin::fuzz::FuzzRoot;
  static tavrin::DiagnosticsLog log(FuzzRoot::shared().root() / "home" / "logs", false);
  auto& root = FuzzRoot::shared();
  const auto dataFolder = root.area();
  FuzzedDataProvider input(data, size);
  const bool editorText = input.ConsumeBool();
  const std::string text = input.ConsumeRandomLengthString(512);
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  if (editorText) {
    const auto parsed = attempt([&] { return ReplacementDocument::parse(bytes); });
    if (parsed) {
      roundTrip(*parsed);
      (void)parsed->apply(text);
      tavrin::VocabularyStore store(tavrin::replacementURL(dataFolder), log);
      require(store.save(parsed->rules), "rules the editor accepted were not saved");
      require(store.load().rules == parsed->rules, "saved rules loaded back different");
      require(store.rules() == parsed->rules, "saved rules listed different");
    }
  } else {
    const auto decoded = attempt([&] { return ReplacementDocument::decode(bytes); });
    if (decoded) {
      roundTrip(*decoded);
      applyValid(*decoded, text);
    }
    const auto file = tavrin::replacementURL(dataFolder);
    std::filesystem::create_directories(file.parent_path());
    FuzzRoot::writeFile(file, bytes);
    tavrin::VocabularyStore store(file, log);
    (void)store.rules();
    (void)store.names(true);
    (void)store.turnOnRefusal();
    (void)store.applyToResult(text);
    // A save over a file it cannot read keeps the old bytes aside.
    if (store.save({{"fuzz", "fuzzed"}})) {
      require(store.load().rules == std::vector<tavrin::LiteralReplacement>{{"fuzz", "fuzzed"}},
              "a save over a stored document loaded back different");
    }
  }
  root.check();
  return 0;
}
