// LanguageChoices: the languages the user may dictate in and the Lite
// language packs. Pro offers a fixed table; Lite offers "Auto-detect", the
// installed packs named from the Lite manifest, then English. Everything is
// read afresh from the engine document and the manifest on each call.
// `addLiteLanguage` is the one edit of the engine document the application
// makes. Stateless apart from the paths it is given; main thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "models/engine_facts.h"

namespace tavrin {

struct LanguageChoice {
  std::string code;
  std::string name;
  bool operator==(const LanguageChoice&) const = default;
};

struct LiteCatalogEntry {
  std::string code;
  std::string name;
  double megabytes = 0;
  bool operator==(const LiteCatalogEntry&) const = default;
};

class LanguageChoices {
 public:
  LanguageChoices(const DictationPaths& paths, const EngineFacts& facts) : paths_(paths), facts_(facts) {}

  static const std::vector<LanguageChoice>& languages();
  static const std::vector<std::string>& liteOrder();

  std::vector<LanguageChoice> choices() const;
  // The display name of `code`: the choices first, then the fixed table, else "Auto-detect".
  std::string name(const std::string& code) const;
  std::vector<LiteCatalogEntry> liteCatalog() const;
  std::vector<std::string> liteInstalled() const;

  // Adds an installed language to a Lite engine document; true when written.
  static bool addLiteLanguage(const std::string& engineConfig, const std::string& code);
  // Codes that may reach file names and the setup tool: letters, digits and "-".
  static bool plainCode(const std::string& code);

 private:
  const DictationPaths& paths_;
  const EngineFacts& facts_;
};

}  // namespace tavrin
