#include "setup/installed_edition.h"

#include "foundation/safe_file.h"
#include "platform/json.h"

namespace tavrin {

namespace {
constexpr std::size_t documentLimit = 1'048'576;
}  // namespace

std::optional<std::string> InstalledEdition::read(const std::string& engineConfig) {
  if (engineConfig.empty()) return std::nullopt;
  const auto file = safe_file::readNoFollow(engineConfig, documentLimit);
  if (!file.ok()) return std::nullopt;
  const auto document = platform::parseJsonObject(file.bytes);
  if (!document || !document->is_object()) return std::nullopt;
  return platform::jsonString(*document, "backend") == std::optional<std::string>(liteBackend) ? "lite" : "pro";
}

}  // namespace tavrin
