// MediaToolFixtures: the fixed inputs of the media tool modes — the fixture
// token and tab, the action lists, the page scripts and tab commands built
// from them, and the three playback flags that are only skipped in this
// build. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavrin {

class MediaToolFixtures {
 public:
  static constexpr const char* kToken = "test-token";
  static constexpr const char* kTab = "123";

  // "pause", "resume", "release", "check".
  static const std::vector<std::string>& tabScriptActions();
  // "pause", "resume", "release".
  static const std::vector<std::string>& commandActions();
  // "--system-media-readonly", "--media-playback-selftest", "--media-fixture-selftest".
  static const std::vector<std::string>& skippedFlags();

  // (action, page script) for every tab-script action, in order.
  static std::vector<std::pair<std::string, std::string>> tabScripts();
  // The tab command for the fixture tab and token, for every command action.
  static std::vector<std::string> tabCommands();
  // True when some argument equals one of the skipped flags (whole argument).
  static bool skipRequested(const std::vector<std::string>& arguments);
};

}  // namespace tavrin
