// InstalledEdition: which engine edition is installed, as the engine's
// configuration document ("engine.json") says: "lite" when its "backend" is
// the Lite backend, "pro" for any other document, none when there is no
// readable document. Every place that names the installed edition (the
// engine facts, the setup flow) reads it here, fresh on each call; nothing
// caches it. Stateless; any thread.
#pragma once

#include <optional>
#include <string>

namespace tavrin {

class InstalledEdition {
 public:
  static constexpr const char* liteBackend = "roveri-duzi";

  // None for an empty path or a missing, unreadable or malformed document.
  static std::optional<std::string> read(const std::string& engineConfig);
};

}  // namespace tavrin
