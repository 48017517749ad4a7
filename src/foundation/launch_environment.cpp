/*
 * Turns the program's arguments and environment into one LaunchEnvironment value; read() gathers
 * the process inputs and from() does the work on whatever it is given.
 */
#include "foundation/launch_environment.h"

#include "foundation/process_context.h"

namespace tavrin {
namespace {

// An empty variable counts as unset, so callers never receive an empty path.
std::optional<std::filesystem::path> pathValue(const DictationPaths::Environment& variables, const char* key) {
  const auto found = variables.find(key);
  if (found == variables.end() || found->second.empty()) return std::nullopt;
  return std::filesystem::path(found->second);
}

}  // namespace

LaunchEnvironment LaunchEnvironment::read(int argc, char** argv) {
  return from(std::vector<std::string>(argv, argv + argc), process_context::environment());
}

LaunchEnvironment LaunchEnvironment::from(std::vector<std::string> arguments, DictationPaths::Environment variables) {
  LaunchEnvironment launch;
  launch.arguments = std::move(arguments);
  launch.statusFile = pathValue(variables, statusFileKey);
  launch.audioDevices = pathValue(variables, audioDevicesKey);
  launch.displaySession = DisplaySessionProbe::of(variables);
  // The map is moved last because the lookups above still read it.
  launch.variables = std::move(variables);
  return launch;
}

}  // namespace tavrin
