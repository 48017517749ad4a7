// EngineDocument: reads and edits the engine's configuration document
// ("engine.json") and the other small JSON documents of the setup folder.
// Reads are fresh on every call and bounded (1 MiB, never through a symbolic
// link); anything missing, unreadable, oversized, malformed or not an object
// reads as absent. Writes keep every key, sort them, pretty-print and replace
// the file atomically as a private file (0600). Stateless; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/json.h"
#include "platform/result.h"

namespace tavrin {

class EngineDocument {
 public:
  static constexpr std::size_t sizeLimit = 1'048'576;

  // The top-level object of the document at `path`; absent for an empty path.
  static std::optional<platform::Json> read(const std::string& path);
  // Any bounded JSON object file (manifests, the acceptance set).
  static std::optional<platform::Json> readObject(const std::filesystem::path& path);
  // Pretty, sorted keys, atomic, 0600.
  static platform::Result<void> write(const std::filesystem::path& path, const platform::Json& document);
};

}  // namespace tavrin
