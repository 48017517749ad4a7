/*
 * Chooses one configuration document while the object is built, then answers path and feature
 * questions by layered lookup. The constructor stores the environment, home and resource folder
 * first, because loadConfig reads them. Whether a document was loaded sets bundleMode(), and that
 * picks the defaults most getters hand to value(). Getters build on each other, so an override of
 * SETUP_DATA also moves the default interpreter and engine config in bundle mode.
 */
#include "foundation/dictation_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <mutex>

#include "foundation/process_context.h"
#include "foundation/safe_file.h"
#include "platform/bundle.h"
#include "platform/standard_places.h"

namespace tavrin {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Something is at `path` (a link counts, so a linked document is chosen and then refused).
bool entryExists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A file exists at an absolute path. Relative paths never count, so the
// current folder is never consulted for engine code.
bool absoluteFileExists(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Why a document could not be read, in the system's words where it has them.
std::string readFailure(const safe_file::ReadResult& read) {
  switch (read.status) {
    case safe_file::ReadStatus::ok: return {};
    case safe_file::ReadStatus::symlink: return "it is a symbolic link, which is never followed";
    case safe_file::ReadStatus::notRegular: return "it is not a regular file";
    case safe_file::ReadStatus::tooLarge:
      return "it is larger than " + std::to_string(DictationPaths::configSizeLimit) + " bytes";
    case safe_file::ReadStatus::failed: break;
  }
  // Reached for a failed read, where read.error holds the errno value; the other statuses returned
  // above.
  return std::strerror(read.error);
}

// The regular-file test matters because access with X_OK also succeeds on a searchable folder.
// stat follows links, so a link to an executable counts.
bool isExecutableFile(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

DictationPaths::DictationPaths()
    : DictationPaths(ofProgramIn(process_context::programFolder(), processEnvironment(), process_context::homeFolder())) {}

DictationPaths::DictationPaths(Environment environment, std::string home, std::optional<std::string> resources,
                               std::optional<std::filesystem::path> bundledConfig)
    : environment_(std::move(environment)), home_(std::move(home)), resources_(std::move(resources)) {
  loadConfig(bundledConfig);
}

DictationPaths DictationPaths::ofProgramIn(const std::filesystem::path& programFolder, Environment environment,
                                           std::string home) {
  const platform::Bundle bundle(programFolder);
  std::optional<std::string> resources;
  if (auto folder = bundle.resourcePath()) resources = folder->string();
  return DictationPaths(std::move(environment), std::move(home), std::move(resources),
                        bundle.pathForResource("config", "json"));
}

const DictationPaths& DictationPaths::shared() {
  static const DictationPaths instance;
  return instance;
}

DictationPaths::Environment DictationPaths::processEnvironment() { return process_context::environment(); }

// The first source that applies is final: the named path, then the user's document, then the
// bundled one. If the chosen document cannot be read or parsed, no other is tried; config_ stays
// an empty object and the instance remains in bundle mode.
void DictationPaths::loadConfig(const std::optional<std::filesystem::path>& bundledConfig) {
  std::optional<std::filesystem::path> chosen;
  const std::filesystem::path userDocument = std::filesystem::path(applicationFolder()) / "config.json";
  bool named = false;
  // Presence alone decides here, so the variable outranks the other two sources whatever its
  // value.
  if (auto found = environment_.find(configEnvironmentKey); found != environment_.end()) {
    chosen = found->second;
    named = true;
  } else if (entryExists(userDocument)) {
    chosen = userDocument;
  } else if (bundledConfig) {
    chosen = bundledConfig;
  }
  if (!chosen) return;

  safe_file::ReadResult read = safe_file::readNoFollow(*chosen, configSizeLimit);
  if (!read.ok()) {
    // A bundled document may simply not be there; one that was named or found must be said.
    const bool absent = read.status == safe_file::ReadStatus::failed && read.error == ENOENT;
    // ENOENT is silent only for a path the environment did not name. A symbolic link or an
    // oversized document is reported from any source.
    if (!absent || named) {
      configProblem_ = ConfigProblem{chosen->filename().string(), std::string(safe_file::readProblem(read)), *chosen,
                                     readFailure(read)};
    }
    return;
  }
  platform::JsonParseResult parsed = platform::parseJson(read.bytes);
  if (!parsed || !parsed.value->is_object()) {
    configProblem_ = ConfigProblem{chosen->filename().string(), "not-json-object", *chosen,
                                   parsed ? "its top level is not a JSON object" : parsed.error};
    return;
  }
  // Both members are set together, after every check has passed, so configURL_ never points to a
  // document whose settings are not in config_.
  config_ = std::move(*parsed.value);
  configURL_ = chosen;
}

// For key "DATA" this tries VEMO_DICTATION_DATA, then "data" in the document. An environment
// variable set to an empty string still wins over both the document and the fallback. Numbers,
// null, arrays and objects in the document yield the fallback.
std::string DictationPaths::value(const std::string& key, const std::string& fallback) const {
  if (auto found = environment_.find(environmentPrefix + key); found != environment_.end()) return found->second;
  auto entry = config_.find(lowercased(key));
  if (entry == config_.end()) return fallback;
  if (entry->is_string()) return entry->get<std::string>();
  if (entry->is_boolean()) return entry->get<bool>() ? "true" : "false";
  return fallback;
}

std::string DictationPaths::setupData() const {
  return value("SETUP_DATA", applicationFolder());
}

// loadConfig calls this before any document is loaded, so it must depend only on home_ and
// environment_, not on value().
std::string DictationPaths::applicationFolder() const {
  return platform::StandardPlaces(home_, environment_).folder(platform::StandardPlace::applicationData).string();
}

// PROJECT_ROOT is looked up in both sources before ROOT counts, so "project_root" in the document
// beats VEMO_DICTATION_ROOT in the environment.
std::string DictationPaths::root() const {
  // Without a resource folder there is no trusted place for engine code.
  return value("PROJECT_ROOT", value("ROOT", resources_.value_or(std::string())));
}

std::string DictationPaths::python() const {
  return value("PYTHON", bundleMode() ? setupData() + "/envs/asr/bin/python" : root() + "/.venv/bin/python");
}

// WORKER_ENTRY outranks WORKER, and both replace the whole script path rather than just the root.
std::string DictationPaths::worker() const {
  std::string base = bundleMode() ? root() + "/mac/worker_bridge.py" : root() + "/worker.py";
  return value("WORKER_ENTRY", value("WORKER", base));
}

std::string DictationPaths::engineConfig() const {
  return value("ENGINE_CONFIG", bundleMode() ? setupData() + "/engine.json" : std::string());
}

std::string DictationPaths::data() const {
  return value("DATA", bundleMode() ? setupData() : applicationFolder());
}

std::string DictationPaths::setupAppConfig() const { return setupData() + "/mac-app.json"; }

// Only the exact text "true" switches this on; "1" or "TRUE" gives false. A JSON true works
// because value() turns it into that text.
bool DictationPaths::supportsMode() const {
  return value("SUPPORTS_MODE", bundleMode() ? "true" : "false") == "true";
}

bool DictationPaths::supportsLegacyProfiles() const {
  return value("SUPPORTS_LEGACY_PROFILES", bundleMode() ? "false" : "true") == "true";
}

// Returns the first candidate that holds the setup script. When none does, it still returns the
// resource folder or the root, so a result does not prove that the script exists.
std::string DictationPaths::setupRepo() const {
  std::string base = root();
  std::vector<std::string> candidates;
  if (resources_) candidates.push_back(*resources_);
  candidates.push_back(base);
  if (!base.empty()) candidates.push_back(base + "/prototype");
  for (const auto& candidate : candidates) {
    if (!candidate.empty() && absoluteFileExists(candidate + "/setup/vemovantle_setup.py")) return candidate;
  }
  return resources_ ? *resources_ : base;
}

// Candidates that are relative, missing or not executable are skipped, so a bad VEMOVANTLE_UV
// falls through to the second variable and then to "uv" in the setup folder.
std::optional<std::string> DictationPaths::uvBinary() const {
  std::vector<std::string> candidates;
  for (const char* key : {"VEMOVANTLE_UV", "VEMO_DICTATION_UV"}) {
    if (auto found = environment_.find(key); found != environment_.end()) candidates.push_back(found->second);
  }
  std::string repo = setupRepo();
  if (!repo.empty()) candidates.push_back(repo + "/uv");
  for (const auto& candidate : candidates) {
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

// The development layout reports true without touching the disk; bundle mode needs the
// interpreter, worker script and engine config to exist.
bool DictationPaths::engineInstalled() const {
  if (!bundleMode()) return true;
  return absoluteFileExists(python()) && absoluteFileExists(worker()) && absoluteFileExists(engineConfig());
}

}  // namespace tavrin
