/*
 * Runs the fixed token and tab through MediaScripts to make the texts that the tool modes print or
 * compile. The action lists drive the builders: one script or command comes out per action, in
 * list order. A builder that gives nothing leaves an empty string in its place, so results still
 * line up with the action list.
 */
#include "media/media_tool_fixtures.h"

#include <algorithm>

#include "media/media_scripts.h"

namespace tavrin {

const std::vector<std::string>& MediaToolFixtures::tabScriptActions() {
  static const std::vector<std::string> actions = {"pause", "resume", "release", "check"};
  return actions;
}

const std::vector<std::string>& MediaToolFixtures::commandActions() {
  static const std::vector<std::string> actions = {"pause", "resume", "release"};
  return actions;
}

const std::vector<std::string>& MediaToolFixtures::skippedFlags() {
  static const std::vector<std::string> flags = {"--system-media-readonly", "--media-playback-selftest",
                                                 "--media-fixture-selftest"};
  return flags;
}

std::vector<std::pair<std::string, std::string>> MediaToolFixtures::tabScripts() {
  std::vector<std::pair<std::string, std::string>> scripts;
  for (const auto& action : tabScriptActions())
    scripts.emplace_back(action, MediaScripts::browserJavaScript(kToken, action).value_or(""));
  return scripts;
}

std::vector<std::string> MediaToolFixtures::tabCommands() {
  std::vector<std::string> commands;
  for (const auto& action : commandActions())
    commands.push_back(MediaScripts::browserCommand(kTab, kToken, action).value_or(""));
  return commands;
}

bool MediaToolFixtures::skipRequested(const std::vector<std::string>& arguments) {
  // Compares whole strings, so "--media-playback-selftest=1" does not match, and an empty argument
  // list gives false.
  return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    const auto& flags = skippedFlags();
    return std::find(flags.begin(), flags.end(), argument) != flags.end();
  });
}

}  // namespace tavrin
