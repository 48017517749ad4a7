// LogSelftestBundle: the bundle part of the log self-test. Lays out a fixture
// data folder beside the test log, builds a bundle from it, reads it back with
// libzip and sets the three bundle checks (or "export_built" false when the
// build or the read-back failed, with the reason printed). Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "selftest/log_selftest.h"

namespace tavrin {

class LogSelftestBundle {
 public:
  struct Fixture {
    std::filesystem::path testFolder;
    std::vector<std::filesystem::path> logFiles;
    std::string marker;
    std::string fakePath;
  };

  static void run(const Fixture& fixture, const LogSelftestHooks& hooks, std::map<std::string, bool>& checks,
                  std::ostream& out);
};

}  // namespace tavrin
