// RuntimeStatus: "runtime-status.json", the small document the heartbeat
// rewrites every beat for diagnostics and anyone inspecting a running
// installation. It always has the same fixed set of keys; each key starts at
// its neutral value and the subsystem that owns the fact installs a provider
// for it, so the document grows no stray keys and misses none. Written with
// sorted keys, atomically (a 0600 temporary file renamed over the document).
// Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace tavrin {

class RuntimeStatus {
 public:
  static constexpr const char* fileName = "runtime-status.json";
  using Provider = std::function<platform::Json()>;

  RuntimeStatus();

  // Every key of the document, in the order the document's table lists them.
  static const std::vector<std::string>& keys();
  // Replaces the key's provider; false (and nothing changes) for a key the document does not have.
  bool provide(const std::string& key, Provider provider);
  // The document: every key with its provider's value.
  platform::Json document() const;
  // Serialises and writes `document` over `file`; false when either fails (the old document stays).
  static bool write(const platform::Json& document, const std::filesystem::path& file);

 private:
  std::map<std::string, Provider> providers_;
};

// The indicator's reported facts from its stored preferences.
std::string indicatorSizeName(const std::optional<std::string>& stored);
std::string indicatorPositionKind(const std::optional<std::string>& stored);
platform::Json indicatorDimensions(const std::string& size);

}  // namespace tavrin
