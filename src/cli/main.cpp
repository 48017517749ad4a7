// Program entry: fixes the process-wide constants, then dispatches on the
// flags; with no mode flag the menu-bar application starts.
#include "app/app_start.h"
#include "cli/dispatch.h"
#include "cli/indicator_modes.h"
#include "foundation/launch_environment.h"
#include "foundation/process_constants.h"
#include "platform/audio/audio_system.h"

int main(int argc, char** argv) {
  tavrin::setMediaControlCompiled(false);
  const tavrin::cli::Arguments arguments(argv, argv + argc);
  // The helper child runs alone, before anything reads the environment.
  if (auto status = tavrin::cli::dispatch(arguments, tavrin::cli::helperRows())) return *status;

  // The one read of the process's start-up inputs; everything below is handed them.
  const auto launch = tavrin::LaunchEnvironment::read(argc, argv);
  tavrin::platform::AudioSystem::describeProcessDevices(launch.audioDevices);
  tavrin::fixProcessConstants(launch.variables);
  if (auto status = tavrin::cli::dispatch(arguments, tavrin::cli::toggleRows())) return *status;
  // The indicator's display self-tests and render come before every other early mode.
  if (auto status = tavrin::cli::dispatch(arguments, tavrin::cli::IndicatorModes::displayRows())) return *status;
  if (auto status = tavrin::cli::dispatch(arguments, tavrin::cli::inputDeviceRows(launch))) return *status;
  if (auto status = tavrin::cli::dispatch(arguments, tavrin::cli::earlyRows())) return *status;
  if (auto status = tavrin::cli::dispatch(arguments, tavrin::cli::lateRows())) return *status;
  if (auto status = tavrin::cli::dispatch(arguments, tavrin::cli::settingsSelftestRows(launch.variables))) return *status;
  return tavrin::runApplication(launch);
}
