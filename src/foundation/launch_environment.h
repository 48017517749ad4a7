// LaunchEnvironment: what the process was started with, read once at
// start-up by the program entry and passed down: the arguments, the whole
// environment (for the configuration lookup's rule), and the variables that
// point the application at a person's or a test's files. Nothing else reads
// these variables.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/dictation_paths.h"
#include "foundation/display_session.h"

namespace tavrin {

struct LaunchEnvironment {
  static constexpr const char* statusFileKey = "TAVRIN_STATUS_FILE";
  static constexpr const char* audioDevicesKey = "TAVRIN_AUDIO_DEVICES";

  std::vector<std::string> arguments;
  DictationPaths::Environment variables;
  // Where the runtime status line is written for watchers (none: not written).
  std::optional<std::filesystem::path> statusFile;
  // A JSON description of the microphones a run uses (none: no devices).
  std::optional<std::filesystem::path> audioDevices;
  // The session's display protocol (WAYLAND_DISPLAY).
  DisplaySession displaySession = DisplaySession::x11;

  static LaunchEnvironment read(int argc, char** argv);
  static LaunchEnvironment from(std::vector<std::string> arguments, DictationPaths::Environment variables);
};

}  // namespace tavrin
