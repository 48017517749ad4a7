/*
 * Works out a folder in two steps: base picks the environment's directory or the default under the
 * home, and folder appends the application's name. Both go by the variables and home stored at
 * construction, so later environment changes do not reach an existing object.
 */
#include "platform/standard_places.h"

#include "platform/environment.h"
#include "platform/system_info.h"

namespace tavrin::platform {

StandardPlaces::StandardPlaces(std::filesystem::path home, Variables variables)
    : home_(std::move(home)), variables_(std::move(variables)) {}

StandardPlaces StandardPlaces::current() {
  Variables variables;
  for (StandardPlace place : all) {
    const std::string name(variableName(place));
    // Unset variables get no entry, which base treats the same as an empty value.
    if (auto value = environmentValue(name)) variables[name] = *value;
  }
  return StandardPlaces(homeDirectory(), std::move(variables));
}

std::string_view StandardPlaces::variableName(StandardPlace place) {
  switch (place) {
    case StandardPlace::preferences: return "XDG_CONFIG_HOME";
    case StandardPlace::applicationData: return "XDG_DATA_HOME";
    case StandardPlace::logs: return "XDG_STATE_HOME";
    case StandardPlace::caches: return "XDG_CACHE_HOME";
  }
  // Reached only by a value outside the enumerators, which then counts as application data, here
  // and in homeDefault.
  return "XDG_DATA_HOME";
}

std::string_view StandardPlaces::homeDefault(StandardPlace place) {
  switch (place) {
    case StandardPlace::preferences: return ".config";
    case StandardPlace::applicationData: return ".local/share";
    case StandardPlace::logs: return ".local/state";
    case StandardPlace::caches: return ".cache";
  }
  return ".local/share";
}

std::filesystem::path StandardPlaces::base(StandardPlace place) const {
  // Relative values are invalid and ignored: they would depend on the current folder.
  auto found = variables_.find(std::string(variableName(place)));
  // The emptiness test must come first, since front() on an empty string is undefined.
  if (found != variables_.end() && !found->second.empty() && found->second.front() == '/') {
    return std::filesystem::path(found->second).lexically_normal();
  }
  return home_ / homeDefault(place);
}

std::filesystem::path StandardPlaces::folder(StandardPlace place) const {
  std::filesystem::path root = base(place);
  // "/x/" normalises with a trailing empty name; drop it so the join is clean.
  if (!root.has_filename()) root = root.parent_path();
  // With a base of "/x/" this gives "/x/tavrin"; with "/" the parent is "/" again, giving
  // "/tavrin".
  return root / appFolderName;
}

}  // namespace tavrin::platform
