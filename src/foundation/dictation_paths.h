// DictationPaths: the path resolver and configuration lookup shared with the
// speech engine and its setup tool. Every setting is looked up in the
// environment ("VEMO_DICTATION_" + key), then in the loaded app config document
// (key in lower case; text or Boolean values only), then falls back to a default
// that depends on the layout: bundle mode when no document was loaded, the
// development layout otherwise. Instances are immutable values; the computed
// properties are evaluated afresh at each call and the disk tests see the disk
// as it is now. Engine paths are never derived from the current folder: with no
// resource folder the engine root is empty and nothing relative is trusted.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/json.h"

namespace tavrin {

class DictationPaths {
 public:
  using Environment = std::map<std::string, std::string>;

  static constexpr const char* environmentPrefix = "VEMO_DICTATION_";
  static constexpr const char* configEnvironmentKey = "VEMO_DICTATION_CONFIG";
  static constexpr std::size_t configSizeLimit = 1'048'576;

  // Process defaults: the process environment, the user's home folder and
  // the lookup of the running program (`ofProgramIn` its own folder).
  DictationPaths();
  DictationPaths(Environment environment, std::string home, std::optional<std::string> resources,
                 std::optional<std::filesystem::path> bundledConfig);

  // The lookup a program in `programFolder` makes at start-up: the resource
  // folder beside it and the "config.json" among its resources, when there is one.
  static DictationPaths ofProgramIn(const std::filesystem::path& programFolder, Environment environment,
                                    std::string home);

  // The process-wide instance, built once on first use.
  static const DictationPaths& shared();

  // An app config that was chosen but not used: its file name and why, in a word
  // ("link", "not-regular-file", "too-large", "missing", "unreadable", "not-json-object")
  // for the log; its full path and the reader's or parser's own words for the person.
  struct ConfigProblem {
    std::string file;
    std::string reason;
    std::filesystem::path path;
    std::string detail;
  };

  const platform::Json& config() const { return config_; }
  const std::optional<ConfigProblem>& configProblem() const { return configProblem_; }
  const std::optional<std::filesystem::path>& configURL() const { return configURL_; }
  const Environment& environment() const { return environment_; }
  const std::string& home() const { return home_; }
  const std::optional<std::string>& resources() const { return resources_; }

  // Environment, then document, then `fallback`.
  std::string value(const std::string& key, const std::string& fallback) const;

  bool bundleMode() const { return !configURL_.has_value(); }
  // The application's data place ("~/.local/share/tavrin" on Linux): the
  // setup's data, the app's own data and the user's config document share it.
  std::string applicationFolder() const;
  std::string setupData() const;
  std::string root() const;
  std::string python() const;
  std::string worker() const;
  std::string engineConfig() const;
  std::string data() const;
  std::string setupAppConfig() const;
  bool supportsMode() const;
  bool supportsLegacyProfiles() const;
  std::string setupRepo() const;
  std::optional<std::string> uvBinary() const;
  bool engineInstalled() const;

  // The process environment as a map.
  static Environment processEnvironment();

 private:
  void loadConfig(const std::optional<std::filesystem::path>& bundledConfig);

  platform::Json config_ = platform::Json::object();
  std::optional<std::filesystem::path> configURL_;
  std::optional<ConfigProblem> configProblem_;
  Environment environment_;
  std::string home_;
  std::optional<std::string> resources_;
};

}  // namespace tavrin
