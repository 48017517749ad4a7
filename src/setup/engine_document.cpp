/*
 * Loads and stores small JSON object files; `read` adds an empty-path check in front of
 * `readObject`, and `write` is the counterpart of both.
 */
#include "setup/engine_document.h"

#include "foundation/safe_file.h"

namespace tavrin {

std::optional<platform::Json> EngineDocument::read(const std::string& path) {
  if (path.empty()) return std::nullopt;
  return readObject(path);
}

std::optional<platform::Json> EngineDocument::readObject(const std::filesystem::path& path) {
  const auto file = safe_file::readNoFollow(path, sizeLimit);
  if (!file.ok()) return std::nullopt;
  auto parsed = platform::parseJsonObject(file.bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

platform::Result<void> EngineDocument::write(const std::filesystem::path& path, const platform::Json& document) {
  // Serialising comes before the file is touched, so a document that cannot be serialised leaves
  // the old file as it was.
  const auto written = platform::writeJson(document, platform::kJsonPrettySorted);
  if (!written) return platform::Error{"EngineDocument", 1, "The engine document could not be serialised"};
  const int error = safe_file::replaceAtomically(path, *written.text + "\n", 0600, ".engine-");
  if (error != 0) return platform::Error::posix(error);
  return {};
}

}  // namespace tavrin
