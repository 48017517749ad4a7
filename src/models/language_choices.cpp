/*
 * Works out which dictation languages can be offered and records newly added Lite packs. For Pro
 * the choices are a fixed table; for Lite they join the pack codes in the engine document with the
 * names in the setup manifest. Both documents are read again on each query, and unusable content
 * falls back to Tamil. addLiteLanguage() writes the list that liteInstalled() later reads, so the
 * two must agree on its form.
 */
#include "models/language_choices.h"

#include <algorithm>
#include <map>

#include "setup/engine_document.h"

namespace tavrin {

namespace {

using platform::Json;

std::vector<LiteCatalogEntry> fallbackCatalog() { return {{"ta", "Tamil", 53.5}}; }

// Adds up the pack's file sizes. A file without a usable "bytes" number adds 0, so a damaged entry
// shows too small a size rather than failing the catalogue.
double entryBytes(const Json& entry) {
  const Json* files = platform::jsonObject(entry, "files");
  if (!files) return 0;
  double sum = 0;
  for (const auto& [name, file] : files->items()) {
    if (!file.is_object()) continue;
    sum += platform::jsonDouble(file, "bytes").value_or(0);
  }
  return sum;
}

// A code missing from liteOrder() gets the list's length, 12, and so sorts after every known one.
std::size_t orderOf(const std::string& code) {
  const auto& order = LanguageChoices::liteOrder();
  const auto found = std::find(order.begin(), order.end(), code);
  return static_cast<std::size_t>(found - order.begin());
}

}  // namespace

const std::vector<LanguageChoice>& LanguageChoices::languages() {
  static const std::vector<LanguageChoice> table = {{"auto", "Auto-detect"}, {"ta", "Tamil"},  {"en", "English"},
                                                    {"hi", "Hindi"},         {"ml", "Malayalam"}, {"te", "Telugu"},
                                                    {"kn", "Kannada"}};
  return table;
}

const std::vector<std::string>& LanguageChoices::liteOrder() {
  static const std::vector<std::string> order = {"ta", "hi", "te", "ml", "kn", "bn",
                                                 "mr", "gu", "pa", "ur", "or", "as"};
  return order;
}

std::vector<LanguageChoice> LanguageChoices::choices() const {
  if (!facts_.isLite()) return languages();
  std::map<std::string, std::string> names;
  for (const auto& entry : liteCatalog()) names[entry.code] = entry.name;
  std::vector<LanguageChoice> result = {{"auto", "Auto-detect"}};
  for (const auto& code : liteInstalled()) {
    const auto found = names.find(code);
    // An installed pack that the catalogue does not list stays selectable, shown by its bare code.
    result.push_back({code, found != names.end() ? found->second : code});
  }
  result.push_back({"en", "English"});
  return result;
}

// The second search names a language the current edition does not offer: "hi" on Lite without its
// pack still reads "Hindi". A code found in neither list reads "Auto-detect".
std::string LanguageChoices::name(const std::string& code) const {
  for (const auto& choice : choices()) {
    if (choice.code == code) return choice.name;
  }
  for (const auto& choice : languages()) {
    if (choice.code == code) return choice.name;
  }
  return "Auto-detect";
}

std::vector<LiteCatalogEntry> LanguageChoices::liteCatalog() const {
  const auto manifest = EngineDocument::readObject(paths_.setupRepo() + "/engine/roveri-duzi-manifest.json");
  if (!manifest) return fallbackCatalog();
  const Json* languages = platform::jsonObject(*manifest, "languages");
  if (!languages) return fallbackCatalog();
  std::vector<LiteCatalogEntry> entries;
  for (const auto& [code, entry] : languages->items()) {
    // One malformed entry discards the whole manifest, so the result is either complete or the
    // fallback.
    if (!entry.is_object()) return fallbackCatalog();
    // Sizes are in decimal megabytes: 53,500,000 bytes become 53.5.
    entries.push_back({code, platform::jsonString(entry, "name").value_or(code), entryBytes(entry) / 1'000'000});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const LiteCatalogEntry& a, const LiteCatalogEntry& b) {
    const auto pa = orderOf(a.code);
    const auto pb = orderOf(b.code);
    if (pa != pb) return pa < pb;
    // Reached only when both codes are unknown, since known codes have distinct positions.
    return a.name < b.name;
  });
  return entries;
}

std::vector<std::string> LanguageChoices::liteInstalled() const {
  const auto document = EngineDocument::read(paths_.engineConfig());
  const Json* list = document ? platform::jsonArray(*document, "languages") : nullptr;
  if (!list || list->empty()) return {"ta"};
  std::vector<std::string> codes;
  for (const auto& code : *list) {
    // A single entry that is not a string makes the whole list count as Tamil only; no partial
    // list is returned.
    if (!code.is_string()) return {"ta"};
    codes.push_back(code.get<std::string>());
  }
  return codes;
}

// Accepts 1 to 32 ASCII letters, digits or hyphens, so "pt-BR" passes while "../x" and "a b" fail.
// The explicit ranges keep the answer independent of the locale.
bool LanguageChoices::plainCode(const std::string& code) {
  if (code.empty() || code.size() > 32) return false;
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Checks the code, the document and the Lite backend before changing anything; a failure there
// leaves the document as it was. True means the write succeeded, also when the language was
// already listed.
bool LanguageChoices::addLiteLanguage(const std::string& engineConfig, const std::string& code) {
  if (!plainCode(code)) return false;
  auto document = EngineDocument::read(engineConfig);
  if (!document) return false;
  if (platform::jsonString(*document, "backend") != std::optional<std::string>(EngineFacts::liteBackend)) return false;
  std::vector<std::string> codes = {"ta"};
  if (const Json* list = platform::jsonArray(*document, "languages")) {
    const bool allStrings = std::all_of(list->begin(), list->end(), [](const Json& v) { return v.is_string(); });
    if (allStrings) codes = list->get<std::vector<std::string>>();
  }
  if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  (*document)["languages"] = codes;
  // An existing default language is kept when a pack is added. codes.front() is valid here because
  // the list holds at least the code just added.
  if (!document->contains("default_language")) {
    const bool hasTamil = std::find(codes.begin(), codes.end(), "ta") != codes.end();
    (*document)["default_language"] = hasTamil ? "ta" : codes.front();
  }
  return EngineDocument::write(engineConfig, *document).ok();
}

}  // namespace tavrin
