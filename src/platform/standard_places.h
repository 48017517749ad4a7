// StandardPlaces: the folders where the application keeps its files of each
// kind on this desktop, one table. On Linux these are the XDG base
// directories, each with one folder for the application ("tavrin"):
//   preferences      $XDG_CONFIG_HOME  (~/.config)
//   application data $XDG_DATA_HOME    (~/.local/share)
//   logs             $XDG_STATE_HOME   (~/.local/state)
//   caches           $XDG_CACHE_HOME   (~/.cache)
// A variable that is unset, empty or not an absolute path is ignored, as the
// XDG rules say. `current()` answers from the home folder and the environment
// snapshot taken at start-up; the other constructor takes both, so a caller
// that carries its own environment (and tests) never reads the process's.
// Values only: nothing is created here. Thread-safe.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tavrin::platform {

enum class StandardPlace { preferences, applicationData, logs, caches };

class StandardPlaces {
 public:
  using Variables = std::map<std::string, std::string>;

  // The one folder name under each base directory.
  static constexpr const char* appFolderName = "tavrin";
  static constexpr std::array<StandardPlace, 4> all = {StandardPlace::preferences, StandardPlace::applicationData,
                                                       StandardPlace::logs, StandardPlace::caches};

  StandardPlaces(std::filesystem::path home, Variables variables);
  // The running process's places.
  static StandardPlaces current();

  // The variable that moves a place ("XDG_CONFIG_HOME", ...).
  static std::string_view variableName(StandardPlace place);
  // The folder under the home used when that variable is not usable (".config", ...).
  static std::string_view homeDefault(StandardPlace place);

  // The base directory ("~/.config" or the variable's value).
  std::filesystem::path base(StandardPlace place) const;
  // The application's own folder in it ("~/.config/tavrin").
  std::filesystem::path folder(StandardPlace place) const;

 private:
  std::filesystem::path home_;
  Variables variables_;
};

}  // namespace tavrin::platform
