// The application bundle: the folder that holds the running executable, its resource
// folder "Resources" beside it and the bundle information read from
// "Resources/Info.json" (keys such as "CFBundleIdentifier", "CFBundleShortVersionString",
// "CFBundleVersion", "VemoVantleVersion", "CFBundleName").
//
// The main bundle is found from the executable's own location (/proc/self/exe), never
// from the current folder. A missing resource folder gives no resource path, so callers
// fail closed. A missing or malformed Info.json gives an empty information object.
// Tests may point the main bundle at another root with `overrideMainRoot`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace tavrin::platform {

class Bundle {
 public:
  static constexpr std::string_view kInfoFileName = "Info.json";
  static constexpr std::string_view kResourcesFolderName = "Resources";
  // The program a person starts, a small front that hands a second start or
  // a toggle to the running instance, and the application it runs for
  // everything else; both sit in the bundle's folder.
  static constexpr std::string_view kFrontName = "tavrin";
  static constexpr std::string_view kApplicationName = "tavrin-app";

  // A bundle rooted at `root` (the folder that holds the executable and "Resources").
  explicit Bundle(std::filesystem::path root);

  // The bundle of the running executable (or the test override).
  static Bundle main();
  // Replaces the main bundle's root; nothing restores the real one.
  static void overrideMainRoot(std::optional<std::filesystem::path> root);
  // The running executable's path and folder, from /proc/self/exe.
  static std::optional<std::filesystem::path> executablePath();
  // The file `name` in the running executable's folder (where the front and
  // the application find each other); nothing when that folder is unknown.
  static std::optional<std::filesystem::path> besideExecutable(std::string_view name);

  const std::filesystem::path& bundlePath() const { return root_; }
  // root/Resources when it is a folder now; nothing otherwise.
  std::optional<std::filesystem::path> resourcePath() const;
  // A file in the resource folder named "<name>.<extension>" (no extension when empty),
  // optionally inside a subfolder; nothing when it does not exist or the name would
  // leave the resource folder.
  std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view extension,
                                                       std::string_view subdirectory = {}) const;

  // The whole information object (empty when none was read).
  const Json& infoDictionary() const { return info_; }
  // A text value of the information object; nothing when absent or not text.
  std::optional<std::string> infoString(std::string_view key) const;
  std::optional<std::string> bundleIdentifier() const { return infoString("CFBundleIdentifier"); }

 private:
  std::filesystem::path root_;
  Json info_ = Json::object();
};

}  // namespace tavrin::platform
