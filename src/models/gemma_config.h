// GemmaConfig: what the engine document says about the on-device language
// model: whether it is configured (the "gemma" object), its endpoint, and
// whether the application runs its server itself (managed, with a runtime
// and an explicit port). Read afresh on every call; plus the static texts of
// the AI button and the memory caution. Stateless; any thread.
#pragma once

#include <optional>
#include <string>

namespace tavrin {

struct ManagedServerSettings {
  std::string runtime;
  int port = 0;
  bool operator==(const ManagedServerSettings&) const = default;
};

class GemmaConfig {
 public:
  static constexpr const char* defaultEndpoint = "http://127.0.0.1:11434";

  static std::optional<std::string> endpoint(const std::string& engineConfig);
  static bool configured(const std::string& engineConfig) { return endpoint(engineConfig).has_value(); }
  static std::optional<ManagedServerSettings> managed(const std::string& engineConfig);

  static std::string aiButtonTitle(bool configured, bool modelPresent);
  static std::optional<std::string> aiMemoryLine(const std::string& edition, double memoryGB);
};

}  // namespace tavrin
