/*
 * Maps the engine document's backend to an edition id; an absent backend compares unequal to the
 * Lite name and gives "pro".
 */
#include "setup/installed_edition.h"

#include "setup/engine_document.h"

namespace tavrin {

std::optional<std::string> InstalledEdition::read(const std::string& engineConfig) {
  const auto document = EngineDocument::read(engineConfig);
  if (!document) return std::nullopt;
  return platform::jsonString(*document, "backend") == std::optional<std::string>(liteBackend) ? "lite" : "pro";
}

}  // namespace tavrin
