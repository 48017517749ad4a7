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

// `cmake --install` of the build into a prefix inside a test's scratch
// folder, writing nothing anywhere else: the build's install script is run as
// `cmake --install` runs it, except that CMake's own list of installed files
// ("install_manifest.txt", always written into the build folder) goes to the
// scratch folder. The run's output is kept in <scratch>/install.txt. The exit
// status of the install; -1 when the build's install script was not as expected.
inline int installIntoScratch(const std::filesystem::path& prefix, const std::filesystem::path& scratch) {
  std::string script = readFile(buildDir() / "cmake_install.cmake");
  const std::string manifest = "file(WRITE \"" + buildDir().string() + "/${CMAKE_INSTALL_MANIFEST}\"";
  const auto at = script.find(manifest);
  if (at == std::string::npos || script.find(manifest, at + 1) != std::string::npos) return -1;
  script.replace(at, manifest.size(), "file(WRITE \"" + scratch.string() + "/${CMAKE_INSTALL_MANIFEST}\"");
  writeFile(scratch / "cmake_install.cmake", script);
  const std::string command = "cmake -DCMAKE_INSTALL_PREFIX=" + shellQuoted(prefix) + " -P " +
                              shellQuoted(scratch / "cmake_install.cmake") + " > " +
                              shellQuoted(scratch / "install.txt") + " 2>&1";
  return std::system(command.c_str());
}

// The build installed into `prefix` in the scratch folder `scratch`: the folder
// that holds the program, or empty when the install failed (see <scratch>/install.txt).
inline std::filesystem::path installBuild(const std::filesystem::path& prefix, const std::filesystem::path& scratch) {
  if (installIntoScratch(prefix, scratch) != 0) return {};
  return prefix / "lib/tavrin";
}

}  // namespace tavrin::testing
