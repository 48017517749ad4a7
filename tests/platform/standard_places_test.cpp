/*
 * Checks which folder each kind of application data resolves to on an XDG desktop. The first test
 * passes in the home folder and the variables, so its table doesn't depend on the machine. The
 * second builds the places from the running process, so it checks only what should hold whatever
 * the home folder is.
 */
#include "platform/standard_places.h"

#include <gtest/gtest.h>

namespace tavrin::platform {
namespace {

using P = StandardPlace;

TEST(StandardPlaces, EachKindHasItsXdgBaseAndOneAppFolder) {
  struct Case {
    const char* name;
    StandardPlaces::Variables variables;
    P place;
    const char* folder;
  };
  const Case cases[] = {
      {"preferences default", {}, P::preferences, "/h/me/.config/tavrin"},
      {"data default", {}, P::applicationData, "/h/me/.local/share/tavrin"},
      {"logs default", {}, P::logs, "/h/me/.local/state/tavrin"},
      {"caches default", {}, P::caches, "/h/me/.cache/tavrin"},
      {"config moved", {{"XDG_CONFIG_HOME", "/x/conf"}}, P::preferences, "/x/conf/tavrin"},
      {"data moved", {{"XDG_DATA_HOME", "/x/data/"}}, P::applicationData, "/x/data/tavrin"},
      {"state moved", {{"XDG_STATE_HOME", "/x//state"}}, P::logs, "/x/state/tavrin"},
      {"cache moved", {{"XDG_CACHE_HOME", "/x/cache"}}, P::caches, "/x/cache/tavrin"},
      // The XDG rules: an empty or relative value is ignored.
      {"empty ignored", {{"XDG_DATA_HOME", ""}}, P::applicationData, "/h/me/.local/share/tavrin"},
      {"relative ignored", {{"XDG_CONFIG_HOME", "conf"}}, P::preferences, "/h/me/.config/tavrin"},
      {"another kind's variable does not move it", {{"XDG_DATA_HOME", "/x/data"}}, P::logs,
       "/h/me/.local/state/tavrin"},
  };
  for (const Case& c : cases) {
    // Paths compare element by element, so the doubled slash in /x//state would match
    // /x/state/tavrin even if folder() kept it.
    EXPECT_EQ(StandardPlaces("/h/me", c.variables).folder(c.place), c.folder) << c.name;
  }
}

TEST(StandardPlaces, CurrentReadsTheEnvironmentSnapshotNotTheLibraryFolder) {
  const auto places = StandardPlaces::current();
  for (P place : StandardPlaces::all) {
    const std::string folder = places.folder(place).string();
    // The search covers the whole path, including the home folder or XDG base it starts with.
    EXPECT_EQ(folder.find("Library"), std::string::npos) << folder;
    EXPECT_EQ(places.folder(place).filename(), "tavrin");
  }
}

}  // namespace
}  // namespace tavrin::platform
