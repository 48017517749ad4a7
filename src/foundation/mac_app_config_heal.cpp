/*
 * Rewrites the config when the paths it stores no longer match the running application's resource
 * folder. heal first requires an installed resource folder, then reads and parses the size-limited
 * file, asks healedText for the new text and swaps it in atomically. A step that fails or finds
 * nothing to do returns false before the target is replaced. Whether the worker script and folders
 * exist is asked through the FileManager, so a caller can substitute its own answer.
 */
#include "foundation/mac_app_config_heal.h"

#include <sys/stat.h>

#include <algorithm>

#include "foundation/safe_file.h"

namespace tavrin {
namespace {

constexpr std::string_view kBundleSuffix = ".app/Contents/Resources";

// Both sides are standardized before they are compared, so a stored "/A/./B/" matches "/A/B". A
// missing or non-string entry counts as a mismatch and so leads to a repair.
bool namesPath(const platform::Json& document, const char* key, const std::string& path) {
  auto entry = document.find(key);
  if (entry == document.end() || !entry->is_string()) return false;
  return MacAppConfigHeal::standardizedPath(entry->get<std::string>()) == MacAppConfigHeal::standardizedPath(path);
}

std::string valueText(const platform::Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  // The platform writer writes what it cannot represent as null.
  return platform::dumpJson(value, platform::kJsonCompact);
}

// Known keys come first in their fixed order and the others follow sorted by name, so equal
// documents give equal text. A known key that the document lacks is skipped, not added.
std::vector<std::string> orderedKeys(const platform::Json& document) {
  std::vector<std::string> keys;
  const auto& preferred = MacAppConfigHeal::preferredKeyOrder();
  for (const auto& key : preferred) {
    if (document.contains(key)) keys.push_back(key);
  }
  std::vector<std::string> rest;
  for (const auto& item : document.items()) {
    if (std::find(preferred.begin(), preferred.end(), item.key()) == preferred.end()) rest.push_back(item.key());
  }
  std::sort(rest.begin(), rest.end());
  keys.insert(keys.end(), rest.begin(), rest.end());
  return keys;
}

}  // namespace

MacAppConfigHeal::FileManager MacAppConfigHeal::defaultManager() {
  return [](const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
  };
}

const std::vector<std::string>& MacAppConfigHeal::preferredKeyOrder() {
  static const std::vector<std::string> order = {"project_root",  "python",        "worker_entry",
                                                 "engine_config", "supports_mode", "supports_legacy_profiles"};
  return order;
}

bool MacAppConfigHeal::isBundleResources(const std::optional<std::string>& path) {
  return path && path->size() >= kBundleSuffix.size() &&
         path->compare(path->size() - kBundleSuffix.size(), kBundleSuffix.size(), kBundleSuffix) == 0;
}

bool MacAppConfigHeal::isInstalledResources(const std::optional<std::string>& path, const FileManager& manager) {
  if (isBundleResources(path)) return true;
  if (!path) return false;
  const std::string folder = standardizedPath(*path);
  constexpr std::string_view name = "/Resources";
  // The size must be strictly greater, so a "/Resources" directly under the file system root does
  // not count.
  const bool named = folder.size() > name.size() && folder.compare(folder.size() - name.size(), name.size(), name) == 0;
  return named && manager && manager(folder + "/Info.json");
}

std::string MacAppConfigHeal::standardizedPath(const std::string& path) {
  bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Works on the text alone: "/a/b/../c/" drops b and gives "/a/c". At the root of an absolute
      // path ".." has nothing to remove and vanishes, so "/../a" becomes "/a", while a relative
      // "../../a" keeps both.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) result += (i ? "/" : "") + parts[i];
  return result;
}

std::optional<std::string> MacAppConfigHeal::healedText(const platform::Json& existing, const std::string& resources,
                                                        const FileManager& manager) {
  if (!existing.is_object()) return std::nullopt;
  std::string workerPath = resources + "/mac/worker_bridge.py";
  // Without the worker script under the new folder the document is left alone, since the repaired
  // entry would name a file that does not exist. The manager must be callable here.
  if (!manager(workerPath)) return std::nullopt;
  bool rootCurrent = namesPath(existing, "project_root", resources) && manager(resources);
  bool workerCurrent = namesPath(existing, "worker_entry", workerPath);
  if (rootCurrent && workerCurrent) return std::nullopt;

  platform::Json document = existing;
  document["project_root"] = resources;
  document["worker_entry"] = workerPath;

  std::string joined;
  for (const auto& key : orderedKeys(document)) {
    if (!joined.empty()) joined += ",\n";
    joined += "  " + platform::jsonQuote(key, false) + ": " + valueText(document[key]);
  }
  return "{\n" + joined + "\n}\n";
}

bool MacAppConfigHeal::heal(const std::filesystem::path& configPath, const std::optional<std::string>& resources,
                            const FileManager& manager) {
  // Passing this check also proves that resources holds a value, which the dereference below
  // relies on.
  if (!isInstalledResources(resources, manager)) return false;
  safe_file::ReadResult read = safe_file::readNoFollow(configPath, sizeLimit);
  if (!read.ok()) return false;
  std::optional<platform::Json> parsed = platform::parseJsonObject(read.bytes);
  if (!parsed) return false;
  std::optional<std::string> text = healedText(*parsed, *resources, manager);
  if (!text) return false;
  // Keeps the old file's read and write bits and drops the rest, so 0755 becomes 0644. A file with
  // none of those bits gets 0600.
  mode_t mode = (read.mode & 0666) != 0 ? (read.mode & 0666) : 0600;
  return safe_file::replaceAtomically(configPath, *text, mode, ".mac-app-") == 0;
}

}  // namespace tavrin
