// The lookup a program makes from where it is laid out, for road tests that
// build the application in their own process: `build/tavrin` started
// directly (the build folder), or a program installed into a scratch prefix.
// The test gives only the home and the environment; the resources, the tools
// beside the executable and any app config among the resources are what the
// build or the install laid out. Pure helpers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/dictation_paths.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

// What the program in `programFolder` looks up at start-up, on `home`.
inline DictationPaths programPaths(const std::filesystem::path& programFolder, const std::filesystem::path& home,
                                   DictationPaths::Environment environment = {}) {
  return DictationPaths::ofProgramIn(programFolder, std::move(environment), home.string());
}

// What `build/tavrin` started directly looks up, on `home`.
inline DictationPaths buildPaths(const std::filesystem::path& home, DictationPaths::Environment environment = {}) {
  return programPaths(buildDir(), home, std::move(environment));
}

// `cmake --install` of the build into `prefix`; the folder that holds the
// installed program, or empty when the install failed (its output in `log`).
inline std::filesystem::path installBuild(const std::filesystem::path& prefix, const std::filesystem::path& log) {
  const std::string command = "cmake --install " + shellQuoted(buildDir()) + " --prefix " + shellQuoted(prefix) +
                              " > " + shellQuoted(log) + " 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  return prefix / "lib/tavrin";
}

}  // namespace tavrin::testing
