// The app config documents: "config.json" (named by VEMO_DICTATION_CONFIG) read
// through the configuration lookup with every setting resolved, and the setup
// tool's "mac-app.json" repaired in place after a move. The first byte picks one.
// Holds: a lookup never fails on any document; a repaired document is a JSON
// object whose other keys keep their values and whose two paths name the
// bundle; an unrepaired document is left byte for byte; nothing is written
// outside the root.
#include <string>

#include "foundation/dictation_paths.h"
#include "foundation/mac_app_config_heal.h"
#include "fuzz_root.h"
#include "platform/json.h"

namespace {

using tavrin::fuzz::FuzzRoot;
using tavrin::fuzz::require;
using tavrin::platform::Json;

constexpr const char* kResources = "/Applications/Tavrin.app/Contents/Resources";

void lookUp(const std::filesystem::path& file, const FuzzRoot& root) {
  tavrin::DictationPaths paths({{tavrin::DictationPaths::configEnvironmentKey, file.string()}},
                               (root.root() / "home").string(), std::string(kResources), std::nullopt);
  require(paths.config().is_object(), "the config is not an object");
  (void)paths.setupData();
  (void)paths.root();
  (void)paths.python();
  (void)paths.worker();
  (void)paths.engineConfig();
  (void)paths.data();
  (void)paths.setupAppConfig();
  (void)paths.supportsMode();
  (void)paths.supportsLegacyProfiles();
  (void)paths.setupRepo();
  (void)paths.uvBinary();
  (void)paths.engineInstalled();
}

void heal(const std::filesystem::path& file, const std::string& bytes) {
  const bool healed = tavrin::MacAppConfigHeal::heal(file, std::string(kResources), [](const std::string&) { return true; });
  const std::string after = FuzzRoot::readFile(file);
  if (!healed) {
    require(after == bytes, "a document that was not repaired changed");
    return;
  }
  const auto before = tavrin::platform::parseJsonObject(bytes);
  const auto repaired = tavrin::platform::parseJsonObject(after);
  require(before && repaired, "a repaired document does not parse");
  require(tavrin::platform::jsonStringOr(*repaired, "project_root", "") == kResources, "project_root not repaired");
  require(tavrin::platform::jsonStringOr(*repaired, "worker_entry", "") ==
              std::string(kResources) + "/mac/worker_bridge.py",
          "worker_entry not repaired");
  require(repaired->size() == (*before).size() + !before->contains("project_root") + !before->contains("worker_entry"),
          "a repair lost or added keys");
  for (const auto& [key, value] : before->items()) {
    if (key == "project_root" || key == "worker_entry") continue;
    const Json* kept = tavrin::platform::jsonMember(*repaired, key);
    require(kept != nullptr && *kept == value, "a repair changed another key");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto& root = FuzzRoot::shared();
  const auto area = root.area();
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    const auto file = area / "mac-app.json";
    FuzzRoot::writeFile(file, bytes);
    heal(file, bytes);
  } else {
    const auto file = area / "config.json";
    FuzzRoot::writeFile(file, bytes);
    lookUp(file, root);
  }
  root.check();
  return 0;
}
