// `cmake --install` of the build into a prefix inside a test's scratch
// folder, writing nothing anywhere else: the build's install script is run
// as `cmake --install` runs it, except that CMake's own list of installed
// files ("install_manifest.txt", always written into the build folder) goes
// to the scratch folder. The run's output is kept in <scratch>/install.txt.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

// The exit status of the install; -1 when the build's install script was not as expected.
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

}  // namespace tavrin::testing
