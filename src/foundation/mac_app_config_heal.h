// MacAppConfigHeal: points the setup tool's "mac-app.json" back at the running
// bundle after the user moved the application. Only "project_root" and
// "worker_entry" change; every other key keeps its value. The document is
// rewritten with a fixed key order, one key per line, keys escaped as JSON
// strings so the result always parses. Any failure leaves the file untouched.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace tavrin {

class MacAppConfigHeal {
 public:
  // Answers whether something exists at a path.
  using FileManager = std::function<bool(const std::string&)>;

  static constexpr std::size_t sizeLimit = 1'048'576;

  static FileManager defaultManager();
  static const std::vector<std::string>& preferredKeyOrder();

  // True for a path that ends with ".app/Contents/Resources".
  static bool isBundleResources(const std::optional<std::string>& path);
  // An installed application's resources: a bundle's, or this platform's
  // "<executable folder>/Resources" holding the application's "Info.json".
  // A project checkout's resource folder is neither.
  static bool isInstalledResources(const std::optional<std::string>& path, const FileManager& manager);

  // The repaired document text, or nothing when no repair is needed or possible.
  static std::optional<std::string> healedText(const platform::Json& existing, const std::string& resources,
                                               const FileManager& manager = defaultManager());

  // Repairs the document in place; true when it was rewritten.
  static bool heal(const std::filesystem::path& configPath, const std::optional<std::string>& resources,
                   const FileManager& manager = defaultManager());

  // "." and ".." removed, no trailing "/"; links are not resolved.
  static std::string standardizedPath(const std::string& path);
};

}  // namespace tavrin
