// The sandbox profile forms the application writes for its engine worker, and
// nothing else: every network use denied except, optionally, TCP connections to
// one loopback port; every file write denied except under one folder and to
// "/dev/null". Parsing is exact so that an unexpected profile is refused rather
// than half-applied.
#pragma once

#include <optional>
#include <string>

namespace tavrin::sandbox {

struct SandboxProfile {
  std::optional<int> allowedTcpPort;  // loopback TCP connect allowed to this port only
  std::string writableFolder;         // absolute path; writes allowed beneath it
};

struct ProfileParse {
  std::optional<SandboxProfile> profile;
  std::string error;  // set when profile is empty
};

ProfileParse parseSandboxProfile(const std::string& text);

}  // namespace tavrin::sandbox
